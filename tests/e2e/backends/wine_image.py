"""morv.exe under Wine with drive C a FAT disk image: the image backend's
volume, made from drive C's directory and read back after the run, run by
the wine backend, which names the image to morv.exe on Wine's drive Z:.
The other drives of a case are the prefix's links, and the case's drive C
directory keeps Wine's own C:\\windows links (out of the image). A case
that either backend cannot hold is skipped for its reason."""

from backends import image, wine

# The case texts of Windows: a failure worded as Windows words it.
VARIANTS = "wine"

lay_out = wine.lay_out
host_name = wine.host_name


def skip_reason(case):
    return image.skip_reason(case) or wine.skip_reason(case)


def expected_text(text):
    return wine.expected_text(image.expected_text(text))


def run(binary, case, top, env, cwd):
    return image.run(binary, case, top, env, cwd, inner=wine)
