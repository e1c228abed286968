#include "mainKorvat.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include "checkedFileAppender.h"
#include "fatalError.h"
#include "initialisation.h"
#include "policyIteration.h"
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

namespace fs = std::filesystem;

// Clearing away an earlier run may find nothing to remove; that is fine.
void runIgnoringStatus(const char* command)
{
    int status = std::system(command);
    static_cast<void>(status);
}

// Whether the shell's "dir/*" matches anything: an entry whose name does not
// start with a dot.
bool globMatches(const char* dir)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error))
        if (entry.path().filename().string()[0] != '.')
            return true;
    return false;
}

// Clears away an earlier run; a fresh working directory has nothing to clear,
// and rm would only complain about that.
void removeEarlierRun()
{
    if (globMatches("logs"))
        runIgnoringStatus("rm logs/*");
    std::error_code error;
    if (fs::exists(fs::symlink_status("output", error)))
        runIgnoringStatus("rm output -R");
}

// Runs one generator script on the parameter file; the run cannot go on
// without the files it writes.
void runScript(const std::string& script)
{
    if (std::system((script + " input/parameters.in CRITICAL").c_str()) != 0) {
        const std::string message = script + " failed --- aborting";
        p_main_logger->info(message);
        fatalError(message);
    }
    p_main_logger->info(script + " executed successfully");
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
    p_main_logger->info(last);
    p_main_logger->getAppender("FileAppender")->close();
    std::cout << last << std::endl;
    return notConverged.empty() ? 0 : notConvergedStatus;
}

}  // namespace

int main()
{
    // The parameter file and input/gamma.in are read and checked before the
    // earlier run is removed, so that a refused input leaves its results.
    Par_t par;
    readParameters(par, "input/parameters.in");
    removeEarlierRun();
    for (const char* dir : {"output", "output/figures", "output/tmp", "output/pol", "output/logs"})
        checkMakeDir(dir);
    createLog();
    p_main_logger->info("main started");

    runScript("./genMarkov.py");
    runScript("./lucasOneAgent.py");

    // The progress log keeps the order of the steps of a run.
    p_main_logger->info("readParameters ended");
    setParameters(par);

    PolicyIteration solver(par);
    solver.iteration();

    Simulation simulation(par, solver);
    simulation.analyticalMoments();
    simulation.iterate();

    if (par.cleanUp) {
        runIgnoringStatus("mv output/simulation.out .");
        runIgnoringStatus("rm -r output/*");
        runIgnoringStatus("mv simulation.out output/");
    }

    return finish(solver.notConverged());
}
