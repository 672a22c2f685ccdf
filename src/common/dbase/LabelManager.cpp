#include "common/dbase/LabelManager.h"

void LabelManager::setPosition(double x, double y, double z)
{
    positionX = x;
    positionY = y;
    positionZ = z;
}

void LabelManager::setView(const double*, double, const double*, const double*, double) { }

void LabelManager::draw(igVisualContext*)
{
    positionX = positionY = positionZ = 0.0;
}
