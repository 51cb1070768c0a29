#pragma once

#include <QString>

namespace tarvel {

// The title that the error boxes carry: the program file's name without its folder, cut at its first ".",
// with every letter after the first in lower case.
QString ApplicationTitleOf(const QString& programFile);

// The title of the program that is running.
QString ApplicationTitle();

}  // namespace tarvel
