// Animation timers: the render clock, a fixed time, a speed-scaled time and a looping time, chained parent to child, in 64-bit integer milliseconds.
#pragma once

#include <cstdint>

namespace GX {

// A timer answers its time in units (ms); the base timer answers the render clock of the frame
// being prepared. A parent is not owned and must outlive the child.
class GXAnimTimer {
public:
    virtual ~GXAnimTimer() = default;
    virtual int64_t GetTime();
    virtual int64_t GetUnit() { return m_nUnit; }
    // GetTime in seconds.
    virtual double GetSeconds() { return double(GetTime()) * m_fInvUnit; }
    // Units per second.
    virtual void SetUnit(int64_t nUnit);
    // Null makes the render clock the source.
    virtual void SetSource(GXAnimTimer* pParent) { m_pParent = pParent; }
    virtual int64_t GetSourceTime();

protected:
    int64_t m_nUnit = 1000;
    double m_fInvUnit = 1.0 / 1000.0;
    GXAnimTimer* m_pParent = nullptr;
};

// Answers the time it was set to; an animated object's clock.
class GXAnimConstTimer : public GXAnimTimer {
public:
    int64_t GetTime() override { return m_nTime; }
    virtual void SetTime(int64_t nTime) { m_nTime = nTime; }

private:
    int64_t m_nTime = 0;
};

// The source time run at a speed in percent from an anchor. The anchor is taken on first use and
// whenever the source runs backwards, so a speed change never makes the time jump.
class GXAnimScaleTimer : public GXAnimTimer {
public:
    int64_t GetTime() override;
    void SetSpeed(int32_t nPercent);
    int32_t GetSpeed() const { return m_nSpeed; }

private:
    int64_t m_nAnchor = 0;          // source time of the anchor
    int64_t m_nScaledAtAnchor = 0;  // this timer's time at the anchor
    int32_t m_nSpeed = 100;
};

// The source time shifted by offset - start and wrapped into one period. With a loop limit the
// timer stops on the last time it answered inside the allowed loops.
class GXAnimLoopTimer : public GXAnimTimer {
public:
    int64_t GetTime() override;
    // A period of 0 answers 0 at every time.
    virtual void SetPeriod(int64_t nPeriod) { m_nPeriod = nPeriod; }
    virtual void SetStart(int64_t nStart) { m_nStart = nStart; }
    virtual void SetOffset(int64_t nOffset) { m_nOffset = nOffset; }
    // 0 loops forever.
    virtual void SetMaxLoops(int32_t nLoops) { m_nMaxLoops = nLoops; }
    // What a limited timer answers when its first sample already lies past the allowed loops.
    void SetLastResult(int64_t nTime) { m_nLastResult = nTime; }

private:
    int64_t m_nStart = 0;
    int64_t m_nOffset = 0;
    int64_t m_nPeriod = 0;
    int64_t m_nLastResult = 0;
    int32_t m_nMaxLoops = 0;
};

}  // namespace GX
