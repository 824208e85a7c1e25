#pragma once

// What the export loop's window tests write and expect, the same in both
// windows: the two examples, as exports written over each other, and the
// lines each converts to.
#include <chrono>
#include <string>

#include "export_follower.hpp"
#include "scene_lines.hpp"
#include "test_files.hpp"

namespace ase2heat::testing {

// Short enough for a test, long enough for a write in a few pieces.
inline constexpr ui::FollowTiming kQuickFollowing{.settling = std::chrono::milliseconds(60),
                                                  .polling = std::chrono::milliseconds(10)};

inline const std::string kScene = ReadFileBytes(ExamplePath("scene.ase"));
inline const std::string kTrack = ReadFileBytes(ExamplePath("track.ase"));
inline const std::string kTrackText = ReadFileBytes(ExamplePath("track.txt"));
// examples/scene.ase's eleven lines, as Browse converts them.
inline const std::string kSceneText = kRacingLine + kInnerWall + kPitLane;

}  // namespace ase2heat::testing
