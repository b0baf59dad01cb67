// Records the percentages a scan reports; can ask the scan to stop.
#ifndef TABRIX_TESTS_SUPPORT_PROGRESS_RECORDER_H_
#define TABRIX_TESTS_SUPPORT_PROGRESS_RECORDER_H_

#include <vector>

#include "tabrix/tabrix.h"

namespace testing_support {

struct ProgressRecorder {
  static inline std::vector<int> values;
  // Return 0 (stop) at this call number (1-based); 0 never stops.
  static inline int stop_at_call = 0;

  static int Callback(int percentage, int reserved) {
    values.push_back(percentage);
    (void)reserved;
    return static_cast<int>(values.size()) == stop_at_call ? 0 : 1;
  }
  static void Install() {
    values.clear();
    stop_at_call = 0;
    OE_StartupTabrix(reinterpret_cast<unsigned long>(&Callback));
  }
};

}  // namespace testing_support

#endif  // TABRIX_TESTS_SUPPORT_PROGRESS_RECORDER_H_
