// The volume slider: a continuous slider from 0 to 1 bound to a volume source (the
// application's output volume unless another source is given). Dragging it sets the volume
// as the finger moves; a change of the volume from elsewhere moves the thumb.
#pragma once

#include <memory>

#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/volume.h"

namespace ui {

class VolumeSlider : public Slider {
  public:
    using Ptr = std::shared_ptr<VolumeSlider>;

    explicit VolumeSlider(const Rect& frame = Rect());
    ~VolumeSlider() override;
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<VolumeSlider>(frame); }

    std::string className() const override { return "VolumeSlider"; }

    const std::shared_ptr<VolumeSource>& volumeSource() const { return source_; }
    // nullptr goes back to ApplicationVolume::shared().
    void setVolumeSource(std::shared_ptr<VolumeSource> source);

  private:
    void attach();
    void detach();

    std::shared_ptr<VolumeSource> source_;
    VolumeSource::ListenerId listener_ = 0;
    // Alive while the slider is; the source's listener checks it before touching the slider.
    std::shared_ptr<VolumeSlider*> self_;
};

}  // namespace ui
