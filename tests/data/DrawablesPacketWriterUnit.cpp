// The packet tests' drawables packet writer, built into this test binary too,
// so the layer builder is fed the same packets the reader's tests use.
#include "../common/dbase/packets/DrawablesPacketWriter.cpp"
