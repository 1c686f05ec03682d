#!/usr/bin/env python3
"""Writes src/startup.order: the functions of the program that run when it
posts nothing, one mangled name per line, sorted so that the file changes only
when that set does. The program's link places them side by side at the start
of its text (lld's --symbol-ordering-file), so a start touches a few pages
instead of windows all over the binary. Run from the repository root after building, for example
`python3 tools/gen_startup_order.py build/tuvo-eval`; needs valgrind."""
import os
import re
import subprocess
import sys
import tempfile

# The runs that post nothing: an empty summary, and a summary outside a
# pull-request build. Each is a command line and the summary's content.
RUNS = [
    (["custom", "/bin/true"], b""),
    (["custom", "/bin/true"], b"<p>summary</p>\n"),
]


def functions_run(program, args, summary, out_dir):
    """The mangled names of the program's own functions that one run executes."""
    summary_path = os.path.join(out_dir, "summary")
    with open(summary_path, "wb") as f:
        f.write(summary)
    profile = os.path.join(out_dir, "callgrind.out")
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "EVALS_RESULT_LOCATION": summary_path}
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
         "--compress-pos=no", f"--callgrind-out-file={profile}", program, *args],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    names = []
    own = False
    program_path = os.path.realpath(program)
    with open(profile, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                own = os.path.realpath(line[3:].strip()) == program_path
            elif line.startswith("fn=") and own:
                # callgrind marks recursion depth with 'N and appends nothing else.
                name = re.sub(r"'\d+$", "", line[3:].strip())
                if name.startswith("0x") or " " in name:
                    continue
                names.append(name)
    return names


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/tuvo-eval"
    names = set()
    with tempfile.TemporaryDirectory() as out_dir:
        for args, summary in RUNS:
            names.update(functions_run(program, args, summary, out_dir))
    order = sorted(names)
    with open("src/startup.order", "w", encoding="utf-8") as f:
        f.write("\n".join(order) + "\n")
    print(f"src/startup.order: {len(order)} functions")


if __name__ == "__main__":
    main()
