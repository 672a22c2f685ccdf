/*
 * Collects the five numbers of a view, from the running settings or from a place value, and saves
 * them as a small text file. Both writers fill a local ViewFileValues first and go on to the file
 * only after the whole set was read, so a value that cannot be read leaves the file on disk
 * untouched. The slots stand for longitude, latitude, height, heading and tilt, and the slot
 * number is all that ties a text to its meaning.
 */
#include "app/ViewFile.h"

#include "common/base/Format.h"
#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kViewFileHeader[] = "# This is an Quorvex MWA file. The contents are automatically\r\n"
                                   "# generated. Modifications to this file can lead to unexpected results\r\n"
                                   "# from the Quorvex application.\r\n";
constexpr char kViewFileOpen[] = "[autopilot] { ";
constexpr char kViewFileClose[] = " }\r\n";

std::u16string viewDoubleText(double number)
{
    // Seventeen significant digits are enough to read the same double back: 0.1 becomes
    // 0.10000000000000001. The longest such text has about 24 characters. The size passed on
    // counts char16_t units, not bytes.
    char16_t buffer[64];
    const int length = formatInto(buffer, sizeof buffer / sizeof buffer[0], u"%.17g", number);
    return std::u16string(buffer, length > 0 ? size_t(length) : 0);
}

// The number's text; false when the value is missing, not a number or not
// finite. Never the registry's word for a value (a setting at the low end of
// its range reads "min"): readers take the line into a place, which knows no
// such words.
bool viewValueText(mwValue* value, std::u16string& text)
{
    // With NaN as the fallback, the one isfinite test below also turns away a value that gave no
    // number.
    const double number = settingNumber(value, std::nan(""));
    if (!std::isfinite(number))
        return false;
    text = viewDoubleText(number);
    return true;
}

bool writeViewValues(const std::u16string& path, const ViewFileValues& values)
{
    // On a shorter path size() - 3 would wrap around. Otherwise "/tmp/view.tmp" becomes
    // "/tmp/view.mwa".
    if (path.size() < 3)
        return false;
    const std::string target = toUtf8(std::u16string_view(path).substr(0, path.size() - 3)) + "mwa";
    const int error = platform::writeFileAtomically(target, viewFileText(values));
    if (error != 0)
        logPrintf(gErrorChannel, u"could not write the view file %S: %S\n", target.c_str(), std::strerror(error));
    return error == 0;
}

} // namespace

std::string viewFileText(const ViewFileValues& values)
{
    std::string text = kViewFileHeader;
    text += kViewFileOpen;
    for (const std::u16string& value : values) {
        text += '\t';
        text += toUtf8(value);
    }
    text += kViewFileClose;
    return text;
}

bool currentViewValues(mwValue* root, ViewFileValues& values)
{
    if (root == nullptr)
        return false;
    mwValue* longitude = root->find(u"model.longitude");
    mwValue* latitude = root->find(u"model.latitude");
    mwValue* position = root->find(u"view.position");
    if (longitude == nullptr || latitude == nullptr || position == nullptr || position->kind() != mwKind::Ptr
        || position->getPtr() == nullptr)
        return false;
    // Degrees go in divided by 180, so 90 becomes 0.5, with zero as the height; geoToCartesian
    // turns the triple into x, y, z in place.
    Vec3d below { longitude->getDouble() / 180.0, latitude->getDouble() / 180.0, 0.0 };
    geoToCartesian(below);
    const Vec3d& eye = *static_cast<const Vec3d*>(position->getPtr());
    const double dx = eye.x - below.x, dy = eye.y - below.y, dz = eye.z - below.z;
    // Stored before the other four are checked, so after a false return the array may be partly
    // filled.
    values[2] = viewDoubleText(std::sqrt(dx * dx + dy * dy + dz * dz));
    return viewValueText(longitude, values[0]) && viewValueText(latitude, values[1])
        && viewValueText(root->find(u"model.heading"), values[3])
        && viewValueText(root->find(u"model.attitude"), values[4]);
}

bool placeViewValues(mwValue* place, ViewFileValues& values)
{
    if (place == nullptr)
        return false;
    // The order must match the slots of ViewFileValues, since the loop pairs them by index.
    constexpr const char16_t* kFields[] = { u"viewLongitude", u"viewLatitude", u"altitude", u"rotatude", u"attitude" };
    for (size_t i = 0; i < values.size(); ++i)
        if (!viewValueText(place->find(kFields[i]), values[i]))
            return false;
    return true;
}

bool writeViewFile(const std::u16string& path)
{
    mwArena* arena = currentArena();
    ViewFileValues values;
    return arena != nullptr && currentViewValues(arena->root, values) && writeViewValues(path, values);
}

bool writePlaceViewFile(const std::u16string& path, mwValue* place)
{
    ViewFileValues values;
    return placeViewValues(place, values) && writeViewValues(path, values);
}

void lineBreakMarks(std::string& text)
{
    // Written as i + 1 < size() because size() - 1 would wrap on an empty text. Two characters
    // replace two, so the length stays the same.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '|' && text[i + 1] == '|') {
            text[i] = '\r';
            text[i + 1] = '\n';
            ++i;
        }
    }
}
