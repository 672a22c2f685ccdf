// The overlay descriptor: the small tagged text file beside an overlay's
// picture that keeps its bounds, opacity and where the picture came from.
//
// Layout as written: thirteen lines, each ended by CR LF, UTF-8, no BOM,
// numbers in the C locale whatever the user's locale:
//   <Quorvex>
//   <OverlaySet>
//   <Overlay>
//   <Version> 1.0 </Version>
//   <North> %.10f </North>          degrees, likewise South, East, West
//   <South> %.10f </South>
//   <East> %.10f </East>
//   <West> %.10f </West>
//   <Transparency> %.3f </Transparency>   0 clear .. 1 opaque
//   <URL> %s </URL>                 "NONE" for a local picture
//   </Overlay>
//   </OverlaySet>
//   </Quorvex>
// Reading is by blank-separated tokens, not by lines or structure: a token
// equal to one of the six opening tags takes the next token as its value, and
// everything else is skipped, so order and extra words do not matter and a
// repeated tag overrides the earlier one. A token longer than 1023 bytes is
// skipped whole: it is no tag, and the tag before it is left unset.
//
// The URL is one token: its blanks are written as %20 (tab, CR and LF as
// %09, %0D, %0A) and read back as blanks. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct OverlayDescriptor {
    double north = 90.0, south = -90.0, east = 180.0, west = -180.0;
    float transparency = 1.0f;
    std::string url = "NONE";
};

// Presence bits of the tags read.
constexpr uint32_t kDescriptorNorth = 0x02;
constexpr uint32_t kDescriptorSouth = 0x04;
constexpr uint32_t kDescriptorEast = 0x08;
constexpr uint32_t kDescriptorWest = 0x10;
constexpr uint32_t kDescriptorTransparency = 0x20;
constexpr uint32_t kDescriptorUrl = 0x40;
constexpr uint32_t kDescriptorBounds = kDescriptorNorth | kDescriptorSouth | kDescriptorEast | kDescriptorWest;

// The reader's token buffer held 1023 bytes and a terminator.
constexpr size_t kMaxDescriptorToken = 1023;
// A descriptor is thirteen short lines; a bigger file is not one (it is
// refused unread rather than tokenised at length).
constexpr size_t kMaxDescriptorBytes = 64 * 1024;

// The file's bytes; false when the URL's written form exceeds a token.
bool formatOverlayDescriptor(const OverlayDescriptor& descriptor, std::string& out);
// Sets the members whose tags the text holds; returns their presence mask.
// Numbers are read like atof in the C locale (a value without digits is 0).
uint32_t parseOverlayDescriptor(std::string_view text, OverlayDescriptor& descriptor);
