"""How the case tables reach a build of morv: one module per backend.

Each module provides
    skip_reason(case) -> str or None
        why this case cannot hold on the backend's platform (None: it runs);
    run(binary, case, top, env, cwd) -> (stdout, stderr, status, combined)
        runs the binary on the case's drives, laid out below top as one
        directory per drive letter (top/C, top/D, ...); env holds the
        MORV_DRIVE_X map of those directories and the case's own variables,
        cwd is the start directory. combined is the shared output when the
        case asks for one stream (stdout and stderr are then None).
and may provide
    lay_out(top) -> callable
        what the backend itself puts among the drives for every case, made
        before the first look at them and undone (by calling what it
        returns) after the last, so that the case sees it as its own;
    expected_text(text) -> text
        a case's expected output as the backend's system gives it (its own
        names for the host paths {top}/X/..., say);
    host_name(path) -> str
        a host path as the program on the backend's system names it, for
        the scratch directory {top} where the expected texts still name it;
    VARIANTS
        the name under which the cases hold the texts of the backend's
        system where they differ (the backend's own name by default).
"""

import importlib


def load(name):
    return importlib.import_module("backends." + name)


def host_name(backend, path):
    return backend.host_name(path) if hasattr(backend, "host_name") else path
