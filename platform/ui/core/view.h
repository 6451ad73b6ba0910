// The view: a rectangle of the screen with a position in a tree of views.
//
// Views are owned by std::shared_ptr (make them with View::create() or std::make_shared); a
// view owns its subviews and knows its superview weakly. Everything here runs on the main
// thread.
//
// Geometry: a view has a centre (in its superview's coordinates), bounds (its own coordinate
// system: origin and size) and a rotation about its centre. frame() is the rectangle the view
// takes in its superview when it is not rotated: centre minus half the bounds size. Setting
// the frame sets the centre and the bounds size. When the size of a view's bounds changes,
// its subviews are moved and resized by their autoresizing masks (if autoresizesSubviews())
// and the view is marked as needing layout.
//
// Drawing: the compositor draws, for each visible view in tree order: the background colour,
// then the view's content (what draw() paints with Cairo, cached as a texture until
// setNeedsDisplay() or a size change, or the picture of its GL drawable layer), then its
// subviews, clipped to the bounds when clipsToBounds() is set. Alpha multiplies down the tree.
// A subclass that paints with Cairo overrides both drawsContent() and draw().
//
// Automation: every view has a `name` (the field or outlet name of the screen that owns it)
// and a describe() that adds what the dump shows of it.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ui/core/events.h"
#include "platform/ui/core/geometry.h"

namespace gl {
class DrawableLayer;
}

namespace ui {

class GestureRecognizer;
class ViewController;
class Window;

class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    using Ptr = std::shared_ptr<View>;

    explicit View(const Rect& frame = Rect());
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<View>(frame); }

    // The class name shown in the automation dump ("View", "Label", "Button", ...).
    virtual std::string className() const { return "View"; }

    // --- Geometry -------------------------------------------------------------------------
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    // Radians, clockwise on screen, about the centre.
    double rotation() const { return rotation_; }
    void setRotation(double radians);

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // Points between coordinate systems. nullptr stands for the screen (the window).
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    // The bounding box of the converted corners.
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // This view's bounds in screen points (the "frame in screen points" of the dump).
    Rect screenFrame() const { return convertRectTo(bounds_, nullptr); }

    // --- Appearance -----------------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    // An opaque view promises to cover its whole bounds; content textures of opaque views
    // are made without alpha blending.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(ContentMode mode);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // --- Tree -----------------------------------------------------------------------------
    Ptr superview() const { return superview_.lock(); }
    const std::vector<Ptr>& subviews() const { return subviews_; }
    // Adding a view that has a superview moves it. Adding a view to itself or to one of its
    // own descendants is refused (with a log line).
    void addSubview(const Ptr& view);
    void insertSubviewAt(const Ptr& view, size_t index);
    void insertSubviewBelow(const Ptr& view, const Ptr& sibling);
    void insertSubviewAbove(const Ptr& view, const Ptr& sibling);
    void bringSubviewToFront(const Ptr& view);
    void sendSubviewToBack(const Ptr& view);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;  // true for the view itself
    // Depth-first, this view first.
    Ptr viewWithTag(int tag);
    Ptr findByName(const std::string& name);
    // The window the view is in (nullptr when it is not in one).
    Window* window() const;
    // Called after the superview changed (or became nothing), and when the view entered or
    // left a window (also for every descendant).
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // The screen whose root view this is (set by the screen), for the responder chain.
    ViewController* viewController() const { return viewController_; }

    // --- Layout ---------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews() on this view and its subviews that need it, top down.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size the view would like inside `size` (its current size unless a subclass knows
    // better), and resizing to it (keeping the origin).
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // --- Drawing --------------------------------------------------------------------------
    // Marks the content for redrawing (draw() runs again before the next composite).
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Whether the view paints content with draw(). The compositor never calls draw() when
    // this answers false.
    virtual bool drawsContent() const { return false; }
    // Paints the content into `cr`, which is in this view's bounds coordinates (points; the
    // surface has contentScale() pixels per point and is transparent at the start). Runs on
    // the main thread during compositing; must not change the view tree.
    virtual void draw(cairo_t* cr, const Rect& bounds);
    // Pixels per point of the screen the view is drawn on.
    double contentScale() const;
    // Asks the compositor for a new picture of the screen (every property change above does
    // this itself).
    static void setNeedsComposite();

    // A GL picture instead of (over) the Cairo content: the video surface renders into the
    // layer and presents; the compositor draws the layer's texture into the bounds. The view
    // keeps the layer's point size and scale equal to its bounds and the screen's scale.
    void setDrawableLayer(std::shared_ptr<gl::DrawableLayer> layer);
    const std::shared_ptr<gl::DrawableLayer>& drawableLayer() const { return drawableLayer_; }

    // --- Touches --------------------------------------------------------------------------
    // The deepest visible, interaction-enabled view containing `p` (in this view's
    // coordinates), or nullptr. Hidden views, views with alpha below 0.01 and views with
    // user interaction off are skipped with their subviews.
    virtual Ptr hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // The touch's view and then its superviews get these unless a gesture recognizer
    // took the touch. Overrides that do not handle a touch call the base, which passes it on
    // to the superview.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    // The wheel, delivered to the view under the pointer; answers whether it was used. The
    // base passes it to the superview.
    virtual bool scrollWheel(const WheelEvent& event);

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }

    // --- Layout files ---------------------------------------------------------------------
    // A layout file names an action for an event of a view ("touchUpInside": "backButton:");
    // a control answers true when it knows the event and installs the action. The base knows
    // no events.
    virtual bool connectAction(const std::string& event, std::function<void(View& sender)> action);
    // A layout file connects a property of a view to the screen that owns the file
    // ("dataSource": "owner"); answers whether the view knows the property.
    virtual bool connectOwner(const std::string& property, ViewController& owner);

    // --- Automation -----------------------------------------------------------------------
    // Adds what the dump shows beyond class, name, frame, hidden, alpha and children: a
    // control adds "text", "image", "value", "selected" as it has them.
    virtual void describe(nlohmann::json& out) const;
    // The whole subtree: {"class", "name", "frame": [x, y, w, h] in screen points, "hidden",
    // "alpha", ...describe(), "children": [...]}.
    nlohmann::json dump() const;

    // Responder.
    Responder* nextResponder() const override;

  protected:
    // Called when the bounds size changed (after autoresizing the subviews).
    virtual void boundsSizeChanged(Size oldSize);

  private:
    friend class ViewController;
    friend class Window;
    friend class Compositor;

    void resizeSubviews(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    void attach(const Ptr& view, size_t index);
    void detach(const Ptr& view);
    void notifyWindowChange();
    void syncDrawableLayer();

    Point center_;
    Rect bounds_;
    double rotation_ = 0;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;

    bool hidden_ = false;
    double alpha_ = 1.0;
    Color backgroundColor_ = Color::clear();
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    int tag_ = 0;
    std::string name_;

    std::weak_ptr<View> superview_;
    std::vector<Ptr> subviews_;
    ViewController* viewController_ = nullptr;
    Window* window_ = nullptr;

    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    std::shared_ptr<gl::DrawableLayer> drawableLayer_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;

    // The compositor's cache of the drawn content (a texture).
    struct ContentCache;
    std::shared_ptr<ContentCache> contentCache_;
};

}  // namespace ui
