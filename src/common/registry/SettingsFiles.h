// The settings files by name, in the order the settings schema reads them
// (SettingsSchema.h), and the edition whose older per-user folder it also
// looks in. Every reader and writer of these files names them from here.
#pragma once

namespace settings_files {

inline constexpr char16_t kTemplates[] = u"templates.ini";
inline constexpr char16_t kOptions[] = u"options.ini";
inline constexpr char16_t kMyOptions[] = u"myoptions.ini";
inline constexpr char16_t kLocal[] = u"local.ini";
inline constexpr char16_t kMyPlaces[] = u"myplaces.ini";
inline constexpr char16_t kRecentPlaces[] = u"recentplaces.ini";

// The application id of the professional edition.
inline constexpr char16_t kProEditionId[] = u"ov3d_pro";

} // namespace settings_files
