import errno
import os
import resource
import signal
import subprocess
import time
import unittest

from scriptFixture import SCRIPTS_DIR, ScriptTestCase, parameter_text

SCRIPTS = ["genMarkov.py", "lucasOneAgent.py"]


def no_core_dump(ignored=None):
    """The child's setup: SIGQUIT dumps no core; the signal given is ignored."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if ignored is not None:
        signal.signal(ignored, signal.SIG_IGN)


class Interruption(ScriptTestCase):
    """korvat tells an interrupted script from a failed one by the signal it
    died of, so a script must die of it, without a word."""

    def start_reading(self, script, ignored=None):
        """The script, started on a parameter file that is a FIFO, and the FIFO
        opened for writing: once that open succeeds, the script is reading it."""
        fifo = os.path.join(self.workdir, "input", "parameters.in")
        os.mkfifo(fifo)
        process = subprocess.Popen(
            [os.path.join(SCRIPTS_DIR, script), "input/parameters.in", "CRITICAL"],
            cwd=self.workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            preexec_fn=lambda: no_core_dump(ignored))
        try:
            while process.poll() is None:
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError as e:
                    if e.errno != errno.ENXIO:
                        raise
                    time.sleep(0.01)
                    continue
                os.set_blocking(fd, True)
                return process, os.fdopen(fd, "w")
            self.fail(f"{script} ended before it read its parameter file: {process.communicate()}")
        finally:
            os.remove(fifo)

    def test_a_script_dies_of_the_signal_without_a_word(self):
        for script in SCRIPTS:
            for signum in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
                with self.subTest(script=script, signal=signum.name):
                    process, writer = self.start_reading(script)
                    with writer:
                        process.send_signal(signum)
                        stdout, stderr = process.communicate(timeout=60)
                    self.assertEqual((process.returncode, stdout, stderr), (-signum, "", ""))

    def test_a_ctrl_c_the_caller_ignores_stays_ignored(self):
        for script in SCRIPTS:
            with self.subTest(script=script):
                process, writer = self.start_reading(script, ignored=signal.SIGINT)
                with writer:
                    process.send_signal(signal.SIGINT)
                    writer.write(parameter_text())
                stdout, stderr = process.communicate(timeout=60)
                self.assertEqual((process.returncode, stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
