#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "NameBlock.h"
#include "TarvelError.h"

namespace tarvel {

// Where the place of a source under an output folder lies.
enum class PlaceKind : std::uint8_t {
  InPath,       // in its path, from `placeStart` on
  Walked,       // the same, for a file found by a walk: the folders below the walked folder, and the file's
                // own name, are taken as the walk found them, never through a link that may have been put
                // there since, where a named file's whole path is followed as the user named it
  Apart,        // in the list's table of places, at `placeStart`: the place of a listed name whose path is
                // not its place's tail, as "a/./b.wav" and "a/x/../b.wav" are not
  OutsideBase,  // nowhere: a listed name that does not lie below the base folder
};

// One file of a batch, as the list of the batch holds it: sixteen bytes, its path held in the list's block
// of names, so that a list of a hundred thousand names held whole while it is converted takes little more
// than the names' own bytes.
struct SourceEntry {
  std::uint64_t pathAt = 0;  // where its path begins in the list's names
  // Where its place under an output folder begins in its path: after the folder it was found in by a walk,
  // after the last "/" of a file named by itself, or after the base folder of a listed name.
  std::uint32_t placeStart = 0;
  // A folder of a walk that could not be read, as WalkRules::keepGoing lists it: the errno, or 0.
  std::uint16_t folderError = 0;
  // A walked `_NAME` beside its `NAME`: the result of an earlier run, left as it is.
  bool earlierResult = false;
  PlaceKind placeKind = PlaceKind::InPath;
};

// The file of a batch at hand, with its path as a string of its own while it is converted.
struct BatchSource : SourceEntry {
  std::string path;  // as it is opened
};

// The files of a batch, their paths in one block, and the few places that are held apart from their paths.
struct SourceList {
  NameBlock names;
  std::vector<SourceEntry> files;
  std::vector<std::string> places;

  std::string_view PathOf(const SourceEntry& entry) const { return names.NameAt(entry.pathAt); }
  BatchSource At(std::size_t index) const { return {files[index], names.StringAt(files[index].pathAt)}; }

  std::string_view PlaceOf(const SourceEntry& entry) const { return PlaceIn(entry, PathOf(entry)); }
  std::string_view PlaceOf(const BatchSource& source) const { return PlaceIn(source, source.path); }

 private:
  std::string_view PlaceIn(const SourceEntry& entry, std::string_view path) const {
    return entry.placeKind == PlaceKind::Apart ? std::string_view(places[entry.placeStart])
                                               : path.substr(entry.placeStart);
  }
};

struct WalkRules {
  bool skipEarlierResults = false;  // the new-files mode, its results beside their sources
  std::string excludedFolder;       // a folder never entered (the output folder), or ""
  // The chosen files from `firstListed` on are the names of a list. Where `listBase` is not empty (an
  // absolute lexical path, see LexicalPath), each of them that is a file has its place at its path below
  // that folder, by the text of the two paths made absolute.
  std::size_t firstListed = std::numeric_limits<std::size_t>::max();
  std::string listBase = {};
  // A folder that cannot be read is listed as a source of its own, with its error, for the batch to fail
  // alone, where it would otherwise end the listing.
  bool keepGoing = false;
  // The front end has refused every folder among the chosen paths already, so none is looked up again:
  // a look-up a file is a fair part of what a list of small files costs.
  bool noFolders = false;
  // Whether *.flac is walked too, as the any-file rules read FLAC: asked once, when the first folder is
  // walked, and never for a batch of files alone. None: never.
  std::function<bool()> takesFlac = nullptr;
};

// The error of a folder that cannot be read, with the system's reason.
TarvelError FolderReadError(const std::string& folder, int error);

// Whether the path leads to a folder, after links.
bool IsFolder(const std::string& path);

// The files of a batch: each chosen file as it is, and in its place the WAV and AIFF files found in each
// chosen folder and the folders below it, depth-first, the names of each folder in byte order. Names that
// begin with "." and the working-file names are skipped, and links to folders are not followed: each folder
// is opened below the one it was found in, never through a link. The whole list is taken before a file is
// converted, so a result made during the batch is never picked up. The chosen paths' block becomes the
// list's, and the walked paths are added to it, so that a long list is not held twice.
SourceList ListSources(NameBlock chosen, const WalkRules& rules);

}  // namespace tarvel
