/*
 * Copies a target and the configured speed into the autopilot's export settings, then starts the
 * flight, which takes no arguments and so needs the writes done first.
 */
#include "app/AutopilotTarget.h"

#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "navigation/NavigationCommands.h"

void flyAutopilotToTarget(mwValue* root, const AutopilotTarget& target)
{
    if (root == nullptr)
        return;
    mwValue* speed = root->find(u"velocities.autoPilot");
    const struct {
        const char16_t* path;
        double value;
    } fields[] = {
        { u"export.autopilot.longitude", target.longitude },
        { u"export.autopilot.latitude", target.latitude },
        { u"export.autopilot.altitude", target.altitude },
        { u"export.autopilot.attitude", target.attitude },
        { u"export.autopilot.rotatude", target.rotatude },
        { u"export.autopilot.velocitude", settingNumber(speed, 0.1) },
    };
    for (const auto& field : fields) {
        if (mwValue* value = root->find(field.path)) {
            setSettingNumber(value, field.value);
            // Must follow the write: a stamp copied before it would leave the new value looking
            // unconsumed. A missing setting is passed over.
            value->evaluationStamp = value->changeStamp;
        }
    }
    flyToAutopilotSettings();
}
