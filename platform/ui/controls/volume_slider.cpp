/*
 * Ties a slider to a volume source in both directions: its value-changed action writes to the
 * source, and the source's listener moves the thumb. Every change of source_ sits between detach()
 * and attach(), so one listener is registered at a time.
 */
#include "platform/ui/controls/volume_slider.h"

namespace ui {

VolumeSlider::VolumeSlider(const Rect& frame)
    : Slider(frame), self_(std::make_shared<VolumeSlider*>(this)) {
    setMinimumValue(0);
    setMaximumValue(1);
    setContinuous(true);
    addAction(ControlEventValueChanged, [](Control& sender) {
        auto& slider = static_cast<VolumeSlider&>(sender);
        if (slider.source_) slider.source_->setVolume(slider.value());
    });
    source_ = ApplicationVolume::shared();
    attach();
}

VolumeSlider::~VolumeSlider() {
    detach();
}

void VolumeSlider::setVolumeSource(std::shared_ptr<VolumeSource> source) {
    detach();
    // source_ is never left null, which attach() relies on.
    source_ = source ? std::move(source) : ApplicationVolume::shared();
    attach();
}

void VolumeSlider::attach() {
    setValue(source_->volume());
    std::weak_ptr<VolumeSlider*> weak = self_;
    listener_ = source_->addListener([weak](float volume) {
        auto alive = weak.lock();
        if (!alive) return;
        VolumeSlider* slider = *alive;
        // The finger wins over changes from elsewhere while it holds the thumb.
        if (!slider->isTracking()) slider->setValue(volume);
    });
}

void VolumeSlider::detach() {
    // 0 means no listener is registered.
    if (source_ && listener_) source_->removeListener(listener_);
    listener_ = 0;
}

}  // namespace ui
