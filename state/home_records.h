// The records of the home page: the project files of the projects folder, the media files the
// projects use, the trashed projects, the cards and rows the painter laid out for hit-testing, and
// the counts of a batch action. Paths and trash ids are UTF-16, as the page shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

// One project file of the projects folder.
struct HomeProjectEntry {
  std::u16string path;    // the projects folder, "/", the file name
  std::u16string name;    // the file name without its extension
  int64_t lastWrite = 0;  // last change, nanoseconds since 1970-01-01 UTC
  uint64_t size = 0;      // bytes
};

// One media file named by at least one project.
struct HomeMediaEntry {
  std::u16string assetPath;     // exactly as the project file states it
  std::u16string fileName;      // the part after the last '\' or '/'
  std::u16string projectNames;  // the projects using it, in discovery order, joined by ", "
  bool exists = false;          // a file that is not a folder stood there when the list was built
};

// One trashed project as the trash folder lists it.
struct TrashEntry {
  std::u16string id;        // the trashed file's name without ".kdcut"
  std::u16string origName;  // the project's former name from the .trashmeta (empty when unknown)
  std::u16string when;      // the time of trashing as the .trashmeta gives it
  uint64_t size = 0;        // bytes
};

// One clickable card or row of the last paint, in paint order.
struct HomeHit {
  Rect cardRect;        // the visible part of the card or row
  Rect menuRect;        // its "⋯" button; empty when the card shows none
  std::u16string path;  // project cards: the file; media rows: the media path; trash cards: the id
};

// One card of the trash view.
struct TrashCard {
  std::u16string id;
  std::u16string title;  // the former name, else a translated "unknown name" with the id
  std::u16string when;
};

// The outcome of an action on several items: "chosen" counts them after repeats are removed.
struct BatchCounts {
  int32_t chosen = 0;
  int32_t done = 0;
  int32_t failed = 0;
  int32_t untouched = 0;
};

inline bool operator==(const BatchCounts& a, const BatchCounts& b) {
  return a.chosen == b.chosen && a.done == b.done && a.failed == b.failed && a.untouched == b.untouched;
}

// The lists the home page shows, kept between paints and rebuilt when marked stale.
struct HomePageLists {
  std::vector<HomeProjectEntry> homeProjects;  // newest first
  std::vector<HomeMediaEntry> homeMedia;       // in discovery order
  std::vector<TrashEntry> trashEntries;        // the last listing of the trash folder
  std::vector<TrashCard> trashCards;           // one per entry of that listing
  std::vector<HomeHit> homeHits;               // the cards and rows of the last paint of a view
};
