// What the system says about this process: its memory (for the benchmarks' figures).
#pragma once

namespace engine {

// Peak resident memory of this process in kilobytes (from /proc), 0 if unknown.
long PeakResidentKb();
long CurrentResidentKb();

}  // namespace engine
