/*
 * Keeps the waveform image in step with the view while the drawing happens off the main thread.
 * Every trigger ends in updateWaveformImageWithSize, which packs a request and queues it; render
 * draws it on the worker and posts back to the main thread, where apply stores the image. Two
 * marks make an older request void: its cancelled flag, which the worker reads, and its
 * generation, which apply compares with the view's.
 */
#include "HVXNewWaveformView.h"

#include <QResizeEvent>
#include <QWindow>

#include "Harmovexia/theme/HVXAppearance.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/foundation/HVXDispatchQueue.h"

// Everything a render needs, captured on the main thread when it is requested.
struct HVXNewWaveformView::RenderRequest {
    std::shared_ptr<HVXNewWaveform> waveform;
    QSizeF size;
    double verticalScale = 0.0;
    int style = 0;
    quint64 generation = 0;
    Completion completion;
    QPointer<HVXNewWaveformView> view;
    // The worker reads this flag in place of view, which is looked at only on the main thread;
    // being shared, it outlives the view.
    std::shared_ptr<std::atomic<bool>> viewAlive;
    std::atomic<bool> cancelled{false};
};

HVXNewWaveformView::HVXNewWaveformView(QWidget* parent)
    : HVXSongView(parent),
      m_renderedSize(size()),
      m_alive(std::make_shared<std::atomic<bool>>(true)),
      m_imageQueue(std::make_unique<HVXDispatchQueue>("HVXNewWaveformView")) {}

HVXNewWaveformView::~HVXNewWaveformView() {
    // The flag falls before the queue goes, so a render that starts from here on draws no image.
    m_alive->store(false);
    m_imageQueue.reset();
}

void HVXNewWaveformView::setWaveform(std::shared_ptr<HVXNewWaveform> waveform,
                                     Completion completion) {
    // Passing the waveform already held changes nothing, and the completion passed with it is not
    // called.
    if (waveform == m_waveform) return;
    setWaveformImage(QImage());
    m_waveform = std::move(waveform);
    emit waveformChanged();
    updateWaveformImageWithSize(waveformSize(), std::move(completion));
}

void HVXNewWaveformView::setWaveformImage(const QImage& image) {
    // Images with the same cache key share their pixels, and null images have key 0, so clearing
    // an empty view does not repaint.
    if (image.cacheKey() == m_waveformImage.cacheKey()) return;
    m_waveformImage = image;
    update();
}

void HVXNewWaveformView::setVerticalScale(double scale) {
    if (scale == m_verticalScale) return;
    m_verticalScale = scale;
    updateWaveformImageWithSize(waveformSize());
}

double HVXNewWaveformView::pointsPerSecond() const {
    return HVXTimeAxis::fittingPointsPerSecond(bounds().width(), leftEdgeMargin(), songDuration());
}

void HVXNewWaveformView::updateWaveformImageWithSize(const QSizeF& size, Completion completion) {
    // The generation rises even without a waveform, because an image may already be waiting on the
    // main thread, where the cancelled flag no longer stops it: if render 4 has posted its image
    // and a resize makes the count 5, apply drops it.
    ++m_generation;
    if (m_latestRequest) m_latestRequest->cancelled.store(true);
    m_latestRequest.reset();
    m_renderedSize = size;
    if (!m_waveform) {
        if (completion) completion(false);
        return;
    }
    auto request = std::make_shared<RenderRequest>();
    request->waveform = m_waveform;
    request->size = size;
    request->verticalScale = m_verticalScale;
    request->style = renderStyle();
    request->generation = m_generation;
    request->completion = std::move(completion);
    request->view = this;
    request->viewAlive = m_alive;
    m_latestRequest = request;
    m_imageQueue->async([request] { render(request); });
}

void HVXNewWaveformView::updateWaveformStyle() {
    setWaveformImage(QImage());
    updateWaveformImageWithSize(waveformSize());
}

void HVXNewWaveformView::viewDidChangeBackingProperties() {
    updateWaveformImageWithSize(waveformSize());
}

void HVXNewWaveformView::resizeEvent(QResizeEvent* event) {
    HVXSongView::resizeEvent(event);
    if (waveformSize() != m_renderedSize) updateWaveformImageWithSize(waveformSize());
}

void HVXNewWaveformView::showEvent(QShowEvent* event) {
    HVXSongView::showEvent(event);
    // The native window may not exist before the first show, so the screen signal is connected
    // here; the unique connection keeps later shows from adding another.
    if (QWindow* handle = window()->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this,
                &HVXNewWaveformView::viewDidChangeBackingProperties, Qt::UniqueConnection);
    }
}

void HVXNewWaveformView::themeDidChange() {
    updateWaveformStyle();
    HVXSongView::themeDidChange();
}

int HVXNewWaveformView::renderStyle() { return HVXAppearance::usingDarkMode() ? 2 : 1; }

void HVXNewWaveformView::render(const std::shared_ptr<RenderRequest>& request) {
    // Every request ends on the main thread, where its waveform and view belong.
    if (request->cancelled.load()) {
        HVXDispatchQueue::mainAsync([request] {});
        return;
    }
    QImage image;
    if (!request->size.isEmpty() && request->viewAlive->load()) {
        image = request->waveform->waveformImageWithSize(request->size, request->size,
                                                         request->verticalScale, request->style);
    }
    // Read again after drawing, since a newer request may have set the flag meanwhile.
    const bool finished = !request->cancelled.load();
    if (!finished) image = QImage();
    HVXDispatchQueue::mainAsync([request, image, finished] {
        if (request->view) request->view->apply(*request, image);
        if (request->completion) request->completion(finished);
    });
}

void HVXNewWaveformView::apply(const RenderRequest& request, const QImage& image) {
    if (image.isNull() || request.generation != m_generation) return;
    // A look change since the request brings its own render.
    if (renderStyle() != request.style) return;
    setWaveformImage(image);
    emit waveformImageApplied(image);
}
