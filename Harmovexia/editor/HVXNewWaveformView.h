#pragma once
/*
 * HVXNewWaveformView: a time-axis view holding one song's spectral waveform and keeping an image
 * of the whole song rendered at the view's size in points (one pixel per point), at
 * verticalScale and in the look's style (2 dark, 1 light). The view fits the whole song into its
 * width. It does not draw the image: subclasses decide where it goes (setWaveformImage).
 *
 * Rendering runs on the view's own worker thread, one render at a time:
 * - A request captures, when it is made, the waveform, the scale, the size and the style, and
 *   takes a new generation; every request cancels the older ones, also a request made without a
 *   waveform, which answers its completion NO before it returns.
 * - A render cancelled before it starts never runs and never calls its completion; one cancelled
 *   while it runs drops its image and tells its completion NO; one that runs to its end tells it
 *   YES, whether an image came out or not (an empty size, a renderer with nothing to draw, or a
 *   view destroyed meanwhile render nothing). Completions run on the main thread.
 * - The image is applied on the main thread only while its generation is the newest and the look
 *   is the one it was rendered for; every applied image is announced by waveformImageApplied.
 *   No image keeps the previous one; a new waveform and a look change clear it at once.
 * - Renders are requested by a new waveform, a change of size (not a move), a change of screen,
 *   of verticalScale, and of the look.
 * Destroying the view waits for the render in progress. Main thread only, apart from the worker.
 */
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <atomic>
#include <functional>
#include <memory>

#include "HVXSongView.h"

class HVXDispatchQueue;
class HVXNewWaveform;

class HVXNewWaveformView : public HVXSongView {
    Q_OBJECT
    Q_PROPERTY(std::shared_ptr<HVXNewWaveform> waveform READ waveform NOTIFY waveformChanged)
public:
    using Completion = std::function<void(bool finished)>;

    explicit HVXNewWaveformView(QWidget* parent = nullptr);
    ~HVXNewWaveformView() override;

    const std::shared_ptr<HVXNewWaveform>& waveform() const { return m_waveform; }
    void setWaveform(std::shared_ptr<HVXNewWaveform> waveform, Completion completion = {});

    const QImage& waveformImage() const { return m_waveformImage; }
    // Stores an image other than the current one and repaints.
    virtual void setWaveformImage(const QImage& image);

    double verticalScale() const { return m_verticalScale; }
    void setVerticalScale(double scale);

    QSizeF waveformSize() const { return bounds().size(); }
    double pointsPerSecond() const override;

    void updateWaveformImageWithSize(const QSizeF& size, Completion completion = {});
    // Drops the image and renders in the current look.
    void updateWaveformStyle();
    void viewDidChangeBackingProperties();

signals:
    void waveformChanged();
    void waveformImageApplied(const QImage& image);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void themeDidChange() override;

private:
    struct RenderRequest;

    static int renderStyle();
    static void render(const std::shared_ptr<RenderRequest>& request);
    void apply(const RenderRequest& request, const QImage& image);

    std::shared_ptr<HVXNewWaveform> m_waveform;
    QImage m_waveformImage;
    double m_verticalScale = 0.7;
    // The size of the view's last request; a resize to it renders nothing.
    QSizeF m_renderedSize;
    quint64 m_generation = 0;
    std::shared_ptr<RenderRequest> m_latestRequest;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::unique_ptr<HVXDispatchQueue> m_imageQueue;
};
