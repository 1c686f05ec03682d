# Shared by the comment benchmarks; sourced, not run. Sets tuvo and server to
# the programs (TUVO_EVAL and TUVO_TEST_SERVER override them) and work to a
# temporary folder that is removed, with the test server stopped and its log
# shown, when the script exits.

tuvo=${TUVO_EVAL:-build/tuvo-eval}
server=${TUVO_TEST_SERVER:-build/tests/e2e/tuvo_test_server}

# Exits unless every tool given is on PATH and both programs are built; the
# first argument names the script in the messages.
bench_require() {
  script=$1
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$script: $tool is missing" >&2; exit 1; }
  done
  for program in "$tuvo" "$server"; do
    [ -x "$program" ] || { echo "$script: build $program first" >&2; exit 1; }
  done
}

work=$(mktemp -d)
server_pid=

# Starts a fresh test server, given the arguments, and sets base (its https
# address, ending in "/") and ca (the file of the authority that signed its
# certificate). The server runs until its standard input, the write end held
# on fd 3, closes.
start_server() {
  rm -f "$work/control" "$work/server.info"
  mkfifo "$work/control"
  "$server" "$@" <"$work/control" >"$work/server.info" 2>>"$work/server.log" &
  server_pid=$!
  exec 3>"$work/control"
  while [ "$(wc -l <"$work/server.info")" -lt 2 ]; do sleep 0.05; done
  base=$(sed -n 1p "$work/server.info")
  ca=$(sed -n 2p "$work/server.info")
}

stop_server() {
  if [ -n "$server_pid" ]; then
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
  fi
}
trap 'stop_server; [ ! -f "$work/server.log" ] || cat "$work/server.log" >&2; rm -rf "$work"' EXIT

# The environment of a pull-request build whose comment step talks to the test
# server at base; no proxy applies. The trusted authorities are each script's.
export_pull_request() {
  unset HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
  export GITHUB_TOKEN=bench-token
  export DRAVIK_PROJECT_USERNAME=octo-org
  export DRAVIK_PROJECT_REPONAME=evals
  export DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42
  export GITHUB_API_URL="$base"
}

# Sets get and post to the curl commands that make tuvo-eval's two requests to
# the server at base, trusting the authorities in the file $1 and posting the
# encoded body in the file $2, and next to both as one curl process.
curl_requests() {
  common="-sS --fail -o /dev/null --cacert $1 -A tuvo-eval/bench -H 'Authorization: Bearer bench-token'"
  get_args="$common -H 'Accept: application/vnd.github.symmetra-preview+json, application/vnd.github.sailor-v-preview+json' ${base}repos/octo-org/evals/pulls/42"
  post_args="$common -H 'Accept: application/vnd.github.v3+json' -H 'Content-Type: application/json' --data-binary @$2 ${base}repos/octo-org/evals/issues/42/comments"
  get="curl $get_args"
  post="curl $post_args"
  # --next starts the second request on the same connection.
  next="curl $get_args --next $post_args"
}
