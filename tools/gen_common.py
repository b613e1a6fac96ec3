"""Small pieces shared by the table generators (gen_commands.py, gen_backend_routes.py, embed_assets.py).

The generators are run as scripts from any folder; each puts its own folder first on the module path
before importing this file, so the import does not depend on how Python was started.
"""
import os
import sys


def failer(tool):
    """A fail(msg) for `tool`: prints "tool: msg" on standard error and ends the run with status 1."""

    def fail(msg):
        print(f"{tool}: {msg}", file=sys.stderr)
        sys.exit(1)

    return fail


def write_if_changed(path, text):
    """Writes `text` to `path` (creating its folder) unless the file already holds exactly that text, so
    that an unchanged output keeps its time stamp and nothing rebuilds. The new file is written beside
    the old one and renamed over it: a reader never sees half a file. True when the file was written."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # One temporary name per process: two builds may write the same file at once.
    tmp = f"{path}.{os.getpid()}.part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return True
