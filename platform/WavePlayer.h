#pragma once

#include "Services.h"

#include <QObject>

// Plays wave files through the desktop's sound server without ever blocking the caller.
class WavePlayer : public QObject, public SoundPlayer
{
    Q_OBJECT
public:
    explicit WavePlayer(QObject *parent = nullptr);
    ~WavePlayer() override;
    void play(const std::string &path) override;
};
