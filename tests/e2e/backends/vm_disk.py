"""The native binary with drive C a qcow2 disk, reached through qemu-nbd:
the image backend's FAT volume, converted by qemu-img to qcow2 before the
run and back to a volume after it, which qemu-img check, fsck.fat and
mtools then judge as the image backend does."""

from backends import image


def skip_reason(case):
    if case.as_limit is not None:
        return "address-space limit: libnbd and the libraries it loads do not fit in it"
    return image.skip_reason(case)


def expected_text(text):
    return image.expected_text(text, ".qcow2")


def run(binary, case, top, env, cwd):
    return image.run(binary, case, top, env, cwd, disk_format="qcow2")
