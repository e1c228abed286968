#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// The processes a run starts: the generator scripts and gnuplot. Each runs
// in the working directory as the leader of a process group of its own,
// with the default action of every signal that korvat did not inherit
// ignored (but SIGTTIN and SIGTTOU, which it ignores), and with standard
// input, output and error (the pipe korvat writes to, if any, as standard
// input) as its only open files. It is noted for the interruption
// handler, and ends when korvat ends, however korvat ends (the kernel sends
// it SIGKILL), so that none goes on writing into a directory that a later
// run owns.

// Starts argv[0] (looked up as execvp does: a name with a "/" is a path)
// with the arguments argv. With stdinWrite, the child's standard input is a
// pipe whose writing end (close-on-exec, so no later child holds it open)
// is stored there. name is what an interruption line calls the child.
// Returns the process id, or -1 when no process can be made. A program that
// cannot be run ends its process as a shell reports it: a line on standard
// error and exit status 127 when it is not found, 126 otherwise.
pid_t startChild(const std::vector<std::string>& argv, const char* name,
                 int* stdinWrite = nullptr);

// Waits until the child has ended and ends what it left running in its
// process group; its wait status, or -1 when it cannot be waited for.
int waitChild(pid_t pid);

#endif
