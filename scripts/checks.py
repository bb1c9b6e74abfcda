"""Small runner for check scripts: ctest entries written in Python that run
our Windows programs under Wine and check what they produce with tools
nobody here wrote (unzip, openssl, sqlite3, fsck.fat, Wine's reg, ...).

    from checks import Checks, wine
    checks = Checks("zip_checks")
    @checks.case
    def archive_passes_unzip_t():
        ...assert...
    checks.run()

Each case is one test case in $ZENTAVO_BUILD/test-results/<name>.xml, in
GoogleTest's XML form, so the closing count of scripts/test.sh includes it.
"""
import os
import pathlib
import subprocess
import sys
import time
import traceback
from xml.sax.saxutils import quoteattr

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD_DIR") or os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
BIN = BUILD / "bin"


def wine(program, *args, timeout=300, check=True, cwd=None):
    """Runs a Windows program of build/bin (or a full path) under the
    project's prefix; returns the CompletedProcess (text output)."""
    path = pathlib.Path(program)
    if not path.is_absolute():
        path = BIN / program
    env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
    result = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(path), *map(str, args)],
                            capture_output=True, text=True, timeout=timeout, env=env, cwd=cwd)
    if check and result.returncode != 0:
        raise AssertionError(f"{path.name} {' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def run(*cmd, timeout=300, check=True, **kw):
    """Runs a Linux tool; returns the CompletedProcess (text output)."""
    result = subprocess.run(list(map(str, cmd)), capture_output=True, text=True, timeout=timeout, **kw)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, cmd))} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


class Checks:
    def __init__(self, name):
        self.name = name
        self.cases = []

    def case(self, fn):
        self.cases.append(fn)
        return fn

    def run(self):
        rows, failed = [], 0
        print(f"[==========] Running {len(self.cases)} checks from {self.name}")
        for fn in self.cases:
            print(f"[ RUN      ] {self.name}.{fn.__name__}", flush=True)
            start = time.monotonic()
            try:
                fn()
                error = None
            except Exception:  # a failed check, reported and counted
                error = traceback.format_exc()
            seconds = time.monotonic() - start
            if error:
                failed += 1
                print(error)
                print(f"[  FAILED  ] {self.name}.{fn.__name__} ({seconds:.1f} s)")
            else:
                print(f"[       OK ] {self.name}.{fn.__name__} ({seconds:.1f} s)")
            rows.append((fn.__name__, seconds, error))
        out = BUILD / "test-results" / f"{self.name}.xml"
        out.parent.mkdir(parents=True, exist_ok=True)
        with open(out, "w") as f:
            f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="{len(rows)}" failures="{failed}">\n')
            f.write(f'  <testsuite name={quoteattr(self.name)} tests="{len(rows)}" failures="{failed}">\n')
            for case, seconds, error in rows:
                f.write(f'    <testcase name={quoteattr(case)} time="{seconds:.3f}"')
                if error:
                    f.write(f'>\n      <failure message={quoteattr(error[-2000:])}/>\n    </testcase>\n')
                else:
                    f.write('/>\n')
            f.write('  </testsuite>\n</testsuites>\n')
        print(f"[  {'PASSED' if not failed else 'FAILED'}  ] {len(rows) - failed} of {len(rows)} checks passed")
        sys.exit(1 if failed else 0)
