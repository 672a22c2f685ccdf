/*
 * Turns stored rates into camera motion. Input calls such as setRates and onMouseDrag only store
 * rates and a speed; step() later multiplies them by the frame time, applies them to the committed
 * view matrix and pushes the result to the view state. adjustAltitude acts at once instead, on the
 * newest matrix. The flyover's stop() runs create(), so startFromView also ends a flight.
 */
#include "navigation/RateCameras.h"

#include "common/base/Log.h"
#include "common/base/ScalarMath.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/ViewState.h"

#include <algorithm>
#include <cmath>

namespace {

// The flyover levels a banked view by 3 percent of the bank a frame, at most 0.1 rad/s.
constexpr double kRollCorrection = 0.03;
constexpr double kMaxRollRate = 0.1;
constexpr double kBankPitch = 0.012566370614359173; // 4 pi / 1000
const double kLn2 = std::log(2.0);

float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
double frame()
{
    // A NaN, infinite or negative frame time counts as 0, so the rates move nothing in that frame.
    return std::isfinite(frameStep) && frameStep > 0.0 ? frameStep : 0.0;
}

} // namespace

Matrix44d eulerRotation(double a, double b, double c)
{
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    Matrix44d m;
    // With row vectors this is a turn by c about x, then by b about y, then by a about z. For b =
    // c = 0 and a = pi/2 the first row is (0, 1, 0).
    m.set(cb * ca, cb * sa, -sb, 0, //
        sb * sc * ca - cc * sa, sb * sc * sa + cc * ca, cb * sc, 0, //
        sb * cc * ca + sc * sa, sb * cc * sa - sc * ca, cb * cc, 0, //
        0, 0, 0, 1);
    return m;
}

bool mwRateCamera::adjustAltitude(bool flag, double amount)
{
    if (!flag || !std::isfinite(amount))
        return false;
    Vec3d v;
    v.normalize(viewState->position);
    v.scale(amount);
    Matrix44d m;
    m.makeTranslation(v.x, v.y, v.z);
    m.multiply(m, viewState->newestMatrix());
    push(m);
    return true;
}

bool mwRateCamera::startFromView()
{
    stop();
    return false;
}

mwSpaceballCamera::mwSpaceballCamera(ViewState* view)
    : mwRateCamera(view)
{
    className = u"mwSpaceballCamera";
}

void mwSpaceballCamera::create()
{
    tx = ty = tz = rx = ry = rz = 0.0f;
}

void mwSpaceballCamera::setRates(float newTx, float newTy, float newTz, float newRx, float newRy, float newRz)
{
    // The range is read when the rates arrive, so a later change of altitude counts only from the
    // next call. At altitude 0.5 a rate of 0.2 is stored as 0.1.
    const float range = static_cast<float>(viewState->altitude);
    tx = finiteOrZero(newTx * range);
    ty = finiteOrZero(newTy * range);
    tz = finiteOrZero(newTz * range);
    rx = finiteOrZero(newRx);
    ry = finiteOrZero(newRy);
    rz = finiteOrZero(newRz);
}

bool mwSpaceballCamera::step()
{
    const double dt = frame();
    Matrix44d m = viewState->committedMatrix();
    const double a = rz * dt * kPi, b = rx * dt * kPi, c = ry * dt * kPi;
    const Matrix44d r1 = eulerRotation(a, 0.0, b);
    Vec3d u;
    u.normalize(viewState->position);
    Matrix44d r2;
    r2.makeRotation(u, c);
    Matrix44d t;
    t.makeTranslation(tx * dt, ty * dt, tz * dt);
    m.multiply(m, r2);
    m.multiply(m, r1);
    m.multiply(m, t);
    push(m);
    return tx != 0 || ty != 0 || tz != 0 || rx != 0 || ry != 0 || rz != 0;
}

mwFlyoverCamera::mwFlyoverCamera(ViewState* view)
    : mwRateCamera(view)
{
    className = u"mwFlyoverCamera";
}

void mwFlyoverCamera::create()
{
    s = flightSpeed = 0.0;
    yawRate = pitchRate = lastX = lastY = 0.0f;
}

void mwFlyoverCamera::stopCB()
{
    logPrintf(gNoticeChannel, u"mwFlyoverCamera::stopCB()\n");
    create();
}

void mwFlyoverCamera::onController(int a, int b, float x, float y, float z)
{
    logPrintf(gNoticeChannel, u"Controller: %d %d %f %f %f\n", a, b, double(x), double(y), double(z));
}

bool mwFlyoverCamera::onMouseDrag(float x, float y, int phase, bool press)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    if (phase == 0) {
        if (press) {
            yawRate = pitchRate = 0.0f;
            lastX = x;
            lastY = y;
        } else {
            // lastX and lastY stay at the press point, so a pointer held still away from it keeps
            // turning the view.
            yawRate = x - lastX;
            pitchRate = y - lastY;
        }
        return true;
    }
    if (phase == 1) {
        yawRate = pitchRate = 0.0f;
        if (press) {
            lastX = x;
            lastY = y;
            return true;
        }
        // Here lastY follows the pointer, so s sums the moves: s = 0.5 gives 0.65 of maxSpeed, s =
        // -1 gives -0.63 of it.
        s += lastY - y;
        lastY = y;
        flightSpeed = (std::exp(s) - 1.0) * maxSpeed;
        if (flightSpeed > maxSpeed) {
            // s goes back to ln 2, where exp(s) - 1 is 1; otherwise a drag beyond full speed would
            // have to be undone before the flight slows.
            flightSpeed = maxSpeed;
            s = kLn2;
        }
        return true;
    }
    return false;
}

bool mwFlyoverCamera::step()
{
    const double dt = frame();
    Matrix44d m = viewState->committedMatrix();
    const double pitch = std::atan2(pitchRate * dt, 1.0);
    const double yaw = yawRate * dt * kPi;
    Vec3d u;
    u.normalize(viewState->position);
    Vec3d a;
    a.normalize(viewState->right);
    const double bank = asinClampedD(a.x * u.x + a.y * u.y + a.z * u.z);
    double roll = 0.0;
    // Levelling waits while the drag steers sideways. At a frame time of 0.016 s a bank of 0.1 rad
    // asks for 0.003 rad and gets the limit, 0.0016.
    if (yawRate == 0.0f)
        roll = std::clamp(kRollCorrection * bank, -kMaxRollRate * dt, kMaxRollRate * dt);
    const bool moved = yaw != 0.0 || pitch != 0.0 || flightSpeed != 0.0 || roll != 0.0;
    const double b = kBankPitch * std::sin(-bank);
    m.multiply(m, eulerRotation(roll + yaw, b, pitch));
    Matrix44d t;
    t.makeTranslation(0.0, 0.0, flightSpeed * dt);
    m.multiply(m, t);
    push(m);
    return moved;
}
