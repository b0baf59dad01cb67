// What an Expert Witness image records of its case at acquisition: the
// examiner's own words (case and evidence numbers, name, notes, the
// description), when it was made and by what.
#ifndef TABRIX_IMAGE_CASE_FACTS_H_
#define TABRIX_IMAGE_CASE_FACTS_H_

#include <optional>
#include <string>

#include "tabrix_image/image.h"

namespace tabrix_image {

struct CaseFacts {
  std::optional<std::string> case_number, evidence_number, examiner, description, notes;
  // As the maker wrote it, ISO 8601 ("2027-01-03T12:34:56"), local time of
  // the machine that made the image (the format keeps no zone).
  std::optional<std::string> acquired;
  // The maker's version and the system it ran on ("20140813", "Linux").
  std::optional<std::string> software, system;
  bool any() const {
    return case_number || evidence_number || examiner || description || notes || acquired ||
           software || system;
  }
};

// The facts the image holds; none for an image of another kind, or one
// whose header sections cannot be read.
CaseFacts ReadCaseFacts(const Image& image);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_CASE_FACTS_H_
