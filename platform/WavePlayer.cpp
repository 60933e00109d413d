#include "WavePlayer.h"

WavePlayer::WavePlayer(QObject *parent)
    : QObject(parent)
{ }

WavePlayer::~WavePlayer() = default;

void WavePlayer::play(const std::string &) { }
