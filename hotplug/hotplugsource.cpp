/*
 * Registers HotPlugEvent by name so deviceChanged can travel through queued connections.
 */
#include "hotplugsource.h"

HotPlugSource::HotPlugSource(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<HotPlugEvent>("HotPlugEvent");
}

HotPlugSource::~HotPlugSource() = default;
