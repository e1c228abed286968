#ifndef TESTLOGGER_H
#define TESTLOGGER_H

#include <log4cpp/Category.hh>

// The program defines the progress log next to main, outside the library;
// a test program logs into an appender-less category instead. Include this
// in the one source file of a program that needs the log.
log4cpp::Category* p_main_logger = &log4cpp::Category::getInstance("korvat-test");

#endif
