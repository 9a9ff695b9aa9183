// Measured FFT plans kept between processes, in the user's own folder. Measuring a plan
// costs a stream's first start some hundreds of milliseconds, and a plan measured anew may
// differ from the last one, which changes the last bit of some output values. A module
// whose FFTW is its own (a Windows DLL links it statically) lends itself the plans of
// earlier processes; where the host shares FFTW with the module (the command-line program
// on Linux), the host keeps them instead and these do nothing.
//
// Both are called by the planner with its lock held; neither ever fails its caller.
#pragma once

// Imports the stored plans into FFTW, once per process: before the first measured plan.
void ImportStoredPlans();

// Writes FFTW's plans back when they differ from what was imported or last written.
void StorePlans();
