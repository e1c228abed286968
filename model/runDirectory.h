#ifndef RUNDIRECTORY_H
#define RUNDIRECTORY_H

// A run owns its working directory: one run at a time, and the earlier run's
// results stay whole until the new input is accepted.
//
// The earlier run is set aside inside output/ and logs/ themselves, in a
// folder .korvat-earlier, so that a mount point or a link there works and
// nothing crosses a file system. A marker file in that folder names the
// phase it is in, so that a run killed at any moment leaves a state that
// the next run can finish.

// Ends the run, touching nothing, when its surroundings cannot serve it:
// output/ a folder that can be written (or absent, in a working directory
// that can make it), logs/ writable when it is a folder, gnuplot found.
void checkSurroundings();

// Takes a write lock on the lock file .korvat-lock (in output/ where the
// working directory cannot take it) for the life of the process, or ends
// the run at once when another process holds it. Where there is no lock to
// be had, the run goes on after one warning line.
void lockWorkingDirectory();

// Moves the earlier run aside: the entries of output/, and of logs/ what
// "rm logs/*" would remove (entries that are neither hidden nor
// directories). Makes output/ when there is none.
void moveEarlierRunAside();

// Finishes what an earlier run left behind, as its marker says: an earlier
// run set aside is put back, one being discarded is removed. A folder
// under these names that korvat did not mark ends the run.
void restoreEarlierRun();

// The fatal clean-up of a run whose input was refused: removes its own
// entries and puts the earlier run back exactly as it was.
void undoThisRun();

// Removes the earlier run for good, once the new input is accepted.
void discardEarlierRun();

// The clean-up that the parameter file may ask for at the end of a run:
// removes everything in output/ but simulation.out.
void cleanUpOutput();

#endif
