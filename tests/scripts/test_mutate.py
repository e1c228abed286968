"""The fault campaign's copy of the tree and its reading of ctest's results."""

import importlib.util
import os
import shutil
import tempfile
import unittest

from scriptFixture import SCRIPTS_DIR

spec = importlib.util.spec_from_file_location("mutate", os.path.join(SCRIPTS_DIR, "mutate.py"))
mutate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mutate)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def tree(root):
    """Every file under root with its text."""
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path) as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class SyncSources(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvat-mutate-test-")
        self.root = os.path.join(self.dir, "tree")
        self.src = os.path.join(self.dir, "src")
        self.savedRoot = mutate.ROOT
        mutate.ROOT = self.root

    def tearDown(self):
        mutate.ROOT = self.savedRoot
        shutil.rmtree(self.dir)

    def test_the_copy_equals_the_tree_after_changes_renames_and_deletions(self):
        write(os.path.join(self.root, "model", "a.cpp"), "a")
        write(os.path.join(self.root, "model", "old.cpp"), "old")
        write(os.path.join(self.root, "gone", "g.h"), "g")
        mutate.syncSources(self.src)
        self.assertEqual(tree(self.src), tree(self.root))

        write(os.path.join(self.root, "model", "a.cpp"), "a changed")
        os.rename(os.path.join(self.root, "model", "old.cpp"),
                  os.path.join(self.root, "model", "new.cpp"))
        shutil.rmtree(os.path.join(self.root, "gone"))
        mutate.syncSources(self.src)
        self.assertEqual(tree(self.src), tree(self.root))
        self.assertFalse(os.path.exists(os.path.join(self.src, "gone")))

    def test_build_directories_of_the_tree_are_not_copied(self):
        write(os.path.join(self.root, "main.cpp"), "m")
        write(os.path.join(self.root, "build", "korvat"), "binary")
        write(os.path.join(self.root, "build-asan", "korvat"), "binary")
        mutate.syncSources(self.src)
        self.assertEqual(tree(self.src), {"main.cpp": "m"})


CTEST_LOG = """
The following tests FAILED:
\t 12 - FakeGnuplot.Hangs (Timeout)
%s
Errors while running CTest
"""


class Outcome(unittest.TestCase):
    def outcome(self, status, more):
        with tempfile.NamedTemporaryFile("w", prefix="korvat-mutate-test-", delete=False) as log:
            log.write(CTEST_LOG % more)
        try:
            failed = mutate.failedTests(log.name)
        finally:
            os.remove(log.name)
        return mutate.outcome(status, failed), [name for name, _ in failed]

    def test_timeouts_are_told_apart_from_failures(self):
        rows = [
            ("only a timeout", 8, "", ("timed-out", ["FakeGnuplot.Hangs"])),
            ("two timeouts", 8, "\t 13 - Other.Hangs (Timeout)",
             ("timed-out", ["FakeGnuplot.Hangs", "Other.Hangs"])),
            ("a timeout and a failure", 8, "\t 14 - Figures.Wrong (Failed)",
             ("caught", ["FakeGnuplot.Hangs", "Figures.Wrong"])),
            ("a timeout and an abort", 8, "\t 15 - Run.Dies (Subprocess aborted)",
             ("caught", ["FakeGnuplot.Hangs", "Run.Dies"])),
        ]
        for name, status, more, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.outcome(status, more), expected)

    def test_a_failing_ctest_without_a_list_is_caught_and_a_passing_one_survives(self):
        self.assertEqual(mutate.outcome(8, []), "caught")
        self.assertEqual(mutate.outcome(0, []), "survived")


if __name__ == "__main__":
    unittest.main()
