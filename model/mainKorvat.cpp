#include "mainKorvat.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include "checkedFileAppender.h"
#include "childProcess.h"
#include "fatalError.h"
#include "initialisation.h"
#include "interruption.h"
#include "policyIteration.h"
#include "runDirectory.h"
#include "simulation.h"
#include "supportFunctions.h"

log4cpp::Category* p_main_logger = nullptr;

void createLog()
{
    p_main_logger = &log4cpp::Category::getInstance("korvat");
    CheckedFileAppender* appender =
        new CheckedFileAppender("FileAppender", "output/logs/korvat_main.log", true, 0644);
    log4cpp::PatternLayout* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d: %p - %m %n");
    appender->setLayout(layout);
    p_main_logger->addAppender(appender);
    p_main_logger->setPriority(log4cpp::Priority::DEBUG);
}

namespace {

// The signal that interrupted a script, or 0: Ctrl-C, a hang-up, a quit or a
// job's time limit, whether the script died of it or a shell that outlived
// it reports it the shell's way, as exit status 128 + the signal.
int interruption(int status)
{
    for (int signal : interruptingSignals)
        if ((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
            (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal))
            return signal;
    return 0;
}

// What a script that died of a signal died of, after the failure line:
// ": killed by signal 11 (Segmentation fault)"; "" for any other end.
std::string killedBy(int status)
{
    if (status == -1 || !WIFSIGNALED(status))
        return "";
    const int signal = WTERMSIG(status);
    return ": killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// Runs one generator script on the parameter file; the run cannot go on
// without the files it writes. An interruption of korvat that came before
// ends the run first; one while the script runs has ended the script.
void runScript(const char* name)
{
    stopIfInterrupted();
    const std::string script = name;
    const pid_t pid = startChild({script, "input/parameters.in", "CRITICAL"}, name);
    const int status = pid < 0 ? -1 : waitChild(pid);
    if (interruptingSignal() != 0) {
        p_main_logger->info(interruptionLine());
        stopIfInterrupted();
    }
    if (const int signal = interruption(status)) {
        const std::string message = interruptionLine(script, signal);
        p_main_logger->info(message);
        fatalSignal(message, signal);
    }
    if (status != 0) {
        const std::string message = script + " failed --- aborting" + killedBy(status);
        p_main_logger->info(message);
        fatalError(message);
    }
    p_main_logger->info(script + " executed successfully");
}

// A run whose messages never reached the user did not end well.
void checkStandardOutput()
{
    if (!std::cout.flush())
        fatalError("cannot write standard output");
}

// The exit status of a run whose iterations ran out before the change of
// consumption fell below the tolerance: its results are written, but they
// are not a solution.
const int notConvergedStatus = 2;

// Says how the run ended, as the last line of the log and of standard output:
// "main ended", or the line that the iterations ran out. Standard output
// gets it only once the log is closed, so a log that cannot be written never
// ends with it. Returns the exit status.
int finish(const std::string& notConverged)
{
    const std::string last = notConverged.empty() ? "main ended" : notConverged;
    checkStandardOutput();
    p_main_logger->info(last);
    p_main_logger->getAppender("FileAppender")->close();
    std::cout << last << std::endl;
    checkStandardOutput();
    return notConverged.empty() ? 0 : notConvergedStatus;
}

// The whole input is accepted: an interruption that came while it was read
// still puts the earlier run back; from here on one ends the run at once,
// and the earlier run is removed for good.
void acceptInput()
{
    {
        const InterruptionHold hold;
        stopIfInterrupted();
        setFatalCleanup(nullptr);
    }
    discardEarlierRun();
}

// The exit status of a run given arguments: it takes none.
const int usageStatus = 64;

// A standard stream that korvat was started without (korvat >&-) is opened
// on /dev/null, so that no file korvat opens takes its descriptor: the lock
// file would get the messages, the progress log what the scripts and
// gnuplot print. The lower ones are open by then, so open() takes the
// closed descriptor itself.
void openClosedStandardStreams()
{
    const char* const names[] = {"standard input", "standard output", "standard error"};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
            fatalError(std::string("cannot open /dev/null for the closed ") + names[fd] + ": " +
                       std::strerror(errno));
}

}  // namespace

int main(int argc, char**)
{
    openClosedStandardStreams();
    if (argc > 1) {
        std::cerr << "usage: korvat (no arguments; it reads input/parameters.in in the working "
                     "directory)"
                  << std::endl;
        return usageStatus;
    }
    // A closed pipe on standard output makes a write fail, checked, instead
    // of killing the run before it can put the earlier results back.
    std::signal(SIGPIPE, SIG_IGN);
    installInterruptionHandler();
    checkSurroundings();
    lockWorkingDirectory();
    restoreEarlierRun();
    // The parameter file and input/gamma.in are read and checked before the
    // earlier run is moved aside; it is removed only once all the input is
    // accepted, and put back on any refusal before that.
    Par_t par;
    readParameters(par, "input/parameters.in");
    setFatalCleanup(undoThisRun);
    moveEarlierRunAside();
    for (const char* dir : {"output", "output/figures", "output/tmp", "output/pol", "output/logs"})
        checkMakeDir(dir);
    createLog();
    p_main_logger->info("main started");

    runScript("./genMarkov.py");
    runScript("./lucasOneAgent.py");

    // The progress log keeps the order of the steps of a run.
    p_main_logger->info("readParameters ended");
    setParameters(par);
    stopIfInterrupted();
    // Building the initial policies reads the guess files or the stored
    // policies, the last of the input.
    PolicyIteration solver(par);
    acceptInput();

    solver.iteration();

    Simulation simulation(par, solver);
    simulation.analyticalMoments();
    simulation.iterate();
    // Both moments files are whole; a result that is not a number ends the
    // run here, before the clean-up, so the files that show it are kept.
    simulation.checkResults();

    // Only a solution is cleared down to its moments: a run whose iterations
    // ran out keeps output/pol/, from which it is continued.
    if (par.cleanUp && solver.notConverged().empty())
        cleanUpOutput();

    return finish(solver.notConverged());
}
