#pragma once

// The number of allocations made by operator new in this process so far.
unsigned long allocation_count();
