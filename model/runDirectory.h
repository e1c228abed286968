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

// Takes write locks on the lock files .korvat-lock of the working directory
// and of output/, when there is one, for the life of the process, or ends
// the run at once when another process holds one: two working directories
// whose output/ is one folder are kept apart too. Where the working
// directory cannot hold a file at all, output/'s lock is its only one; a
// lock file there that cannot be opened ends the run. Where there is no
// lock to be had, the run goes on after one warning line.
void lockWorkingDirectory();

// Moves the earlier run aside: the entries of output/, and of logs/ what
// "rm logs/*" would remove (entries that are neither hidden nor
// directories). Makes output/, and locks it, when there is none.
void moveEarlierRunAside();

// Finishes what an earlier run left behind, as its markers say: an earlier
// run set aside is put back, one being discarded is removed, in logs/ as
// output/ decides. A folder under these names that korvat did not mark ends
// the run.
void restoreEarlierRun();

// The fatal clean-up of a run whose input was refused: removes its own
// entries and puts the earlier run back exactly as it was.
void undoThisRun();

// Removes the earlier run for good, once the new input is accepted, from
// both folders as one step: an interruption waits until it is done, and a
// run killed in it leaves the earlier run of both folders to be removed.
void discardEarlierRun();

// The clean-up that the parameter file may ask for at the end of a run:
// removes everything in output/ but simulation.out and korvat's own files.
void cleanUpOutput();

#endif
