// `tabrix image IMAGE... [-o DIR] [--mbox DIR] [--maildir DIR] [--dedupe]
// [--raw] [-j N] [--json] [--mapfile FILE] [--all]`: the tool's command over
// the image library, in one entry function so that the tool registers it
// with one line. Each folder found is written as `extract` writes a folder
// of a store, through the tool's output room.
#ifndef TABRIX_IMAGE_COMMAND_IMAGE_COMMAND_H_
#define TABRIX_IMAGE_COMMAND_IMAGE_COMMAND_H_

#include <string>

namespace tabrix_image {

// argv[0] is "image"; `version` is what `tabrix --version` says. Returns
// the exit code: 0 done (a disk without mail too, when nothing is to be
// written), 1 a message not written or no mail to write, 2 a wrong command
// line or an output that is taken, 3 an input that is no readable image.
int RunImageCommand(int argc, char** argv, const std::string& version);

// A name from an image made safe as one path component of an output: no
// separators or control bytes (each becomes '_'), not "." or ".." (a '_' in
// front), at most 255 bytes and not cut inside a UTF-8 sequence.
std::string SafeComponent(const std::string& name);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_COMMAND_IMAGE_COMMAND_H_
