"""The closing tally that every test script of this suite prints."""


class Tally:
    def __init__(self, show_ok=False, show_skipped=False):
        self.passed = self.failed = self.skipped = 0
        self.show_ok, self.show_skipped = show_ok, show_skipped

    def record(self, name, problems, detail=""):
        """One case: its problems are printed under its name."""
        if problems:
            self.failed += 1
            print("FAIL %s" % name)
            for p in problems:
                print("    " + p)
        else:
            self.passed += 1
            if self.show_ok:
                print("ok   %s%s" % (name, detail))

    def skip(self, name, why):
        self.skipped += 1
        print("skip %s (skipped: %s)" % (name, why))

    def close(self):
        """Prints "N passed, M failed" and returns the exit status."""
        line = "%d passed, %d failed" % (self.passed, self.failed)
        if self.show_skipped:
            line += ", %d skipped" % self.skipped
        print(line)
        return 1 if self.failed else 0
