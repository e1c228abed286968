#include "mainKorvat.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <log4cpp/FileAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include "fatalError.h"
#include "initialisation.h"
#include "policyIteration.h"
#include "simulation.h"
#include "supportFunctions.h"

log4cpp::Category* p_main_logger = nullptr;

void createLog()
{
    p_main_logger = &log4cpp::Category::getInstance("korvat");
    log4cpp::FileAppender* appender =
        new log4cpp::FileAppender("FileAppender", "output/logs/korvat_main.log", true, 0644);
    log4cpp::PatternLayout* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d: %p - %m %n");
    appender->setLayout(layout);
    p_main_logger->addAppender(appender);
    p_main_logger->setPriority(log4cpp::Priority::DEBUG);
}

namespace {

// Clearing away an earlier run may find nothing to remove; that is fine.
void runIgnoringStatus(const char* command)
{
    int status = std::system(command);
    static_cast<void>(status);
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

}  // namespace

int main()
{
    runIgnoringStatus("rm logs/*");
    runIgnoringStatus("rm output -R");
    for (const char* dir : {"output", "output/figures", "output/tmp", "output/pol", "output/logs"})
        checkMakeDir(dir);
    createLog();
    p_main_logger->info("main started");

    runScript("./genMarkov.py");
    runScript("./lucasOneAgent.py");

    Par_t par;
    readParameters(par, "input/parameters.in");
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

    p_main_logger->info("main ended");
    std::cout << "main ended" << std::endl;
    return 0;
}
