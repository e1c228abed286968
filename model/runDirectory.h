#ifndef RUNDIRECTORY_H
#define RUNDIRECTORY_H

// A run owns its working directory: one run at a time, and the earlier run's
// results stay whole until the new input is accepted.

// Takes an advisory lock on the working directory for the life of the
// process, or ends the run at once when another process holds it.
void lockWorkingDirectory();

// Moves the earlier run aside: the whole of output/, and of logs/ what "rm
// logs/*" would remove (entries that are neither hidden nor directories).
void moveEarlierRunAside();

// Puts back what an earlier run left aside, in place of output/; a run that
// was killed before its input was accepted leaves such a thing behind.
void restoreEarlierRun();

// The fatal clean-up of a run whose input was refused: removes its own
// output/ and puts the earlier run back exactly as it was.
void undoThisRun();

// Removes the earlier run for good, once the new input is accepted.
void discardEarlierRun();

// The clean-up of line 8: removes everything in output/ but simulation.out.
void cleanUpOutput();

#endif
