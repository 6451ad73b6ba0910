/*
 * Keeps the tree of views and turns changes to it into requests for a new picture. Changes that
 * affect the picture raise one flag shared by the whole process, which takeNeedsComposite() reads
 * and clears. A size change travels down the tree: setBounds() autoresizes the subviews through
 * setFrame(), which reaches their own setBounds(). attach() and detach() keep the subview list and
 * the weak superview link in step, and notifyWindowChange() then carries the window down to
 * descendants. Hit testing also descends, while touches and wheel events that a view does not
 * handle climb through its superviews.
 */
#include "platform/ui/core/view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"
#include "platform/gl/drawable_layer.h"
#include "platform/ui/core/animation_internal.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/screen.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

// Set by every change that alters the picture; the display link clears it when it draws.
bool gNeedsComposite = true;

using detail::AnimatedProperty;

// Call this before assigning the field, while the view still holds the old value; outside an
// animation capture it does nothing.
void capture(View& v, AnimatedProperty p) {
    if (detail::capturingAnimation()) detail::willChange(v, p);
}

// Dump values are rounded so that 319.99999999 reads 320.
double tidy(double v) {
    double r = std::round(v * 1000.0) / 1000.0;
    // Negative zero compares equal to 0, so a value such as -0.0001, which rounds to -0.0, is
    // written as plain 0.
    return r == 0 ? 0.0 : r;
}

}  // namespace

namespace detail {
// Reading also clears the flag, so only one caller can consume a request; a change made after the
// call raises the flag again. needsComposite() looks without clearing.
bool takeNeedsComposite() {
    bool needed = gNeedsComposite;
    gNeedsComposite = false;
    return needed;
}
bool needsComposite() {
    return gNeedsComposite;
}
}  // namespace detail

// A frame of (10, 20, 100, 50) is stored as centre (60, 45) and bounds (0, 0, 100, 50); the frame
// itself is never kept.
View::View(const Rect& frame) : center_(frame.center()), bounds_(Point(), frame.size) {}

View::~View() {
    detail::forgetView(this);
    // Recognizers are shared and may outlive the view, so their raw back pointer is cleared here.
    for (auto& r : gestureRecognizers_) r->view_ = nullptr;
    // Subviews that outlive this view (held elsewhere) must not point at it.
    for (auto& v : subviews_) {
        v->superview_.reset();
        // With no superview left, the subview finds no window and drops its raw window pointer, as
        // do its descendants.
        v->notifyWindowChange();
    }
    if (window_) setNeedsComposite();
}

// --- Geometry ---------------------------------------------------------------------------------

Rect View::frame() const {
    return {center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2, bounds_.width(),
            bounds_.height()};
}

// Position and size are handled apart, so a pure move touches neither layout nor content. The
// bounds origin is kept, which leaves a scrolled view at its offset.
void View::setFrame(const Rect& frame) {
    const Point c = frame.center();
    if (c != center_) {
        capture(*this, AnimatedProperty::Center);
        center_ = c;
        setNeedsComposite();
    }
    if (frame.size != bounds_.size) setBounds(Rect(bounds_.origin, frame.size));
}

void View::setBounds(const Rect& bounds) {
    if (bounds == bounds_) return;
    capture(*this, AnimatedProperty::Bounds);
    const Size old = bounds_.size;
    // Assigned before the steps below because resizeSubviews() and syncDrawableLayer() read the
    // new size from bounds_; the old size is passed along separately.
    bounds_ = bounds;
    setNeedsComposite();
    // A change of origin alone, as in scrolling, needs only a new composite. The
    // boundsSizeChanged() hook comes last, so an override sees subviews that are already
    // autoresized.
    if (old != bounds.size) {
        if (autoresizesSubviews_) resizeSubviews(old);
        setNeedsLayout();
        if (drawsContent()) setNeedsDisplay();
        syncDrawableLayer();
        boundsSizeChanged(old);
    }
}

void View::setCenter(Point center) {
    if (center == center_) return;
    capture(*this, AnimatedProperty::Center);
    center_ = center;
    setNeedsComposite();
}

void View::setRotation(double radians) {
    if (radians == rotation_) return;
    capture(*this, AnimatedProperty::Rotation);
    rotation_ = radians;
    setNeedsComposite();
}

void View::boundsSizeChanged(Size) {}

void View::resizeSubviews(Size oldSize) {
    // Copy: a subview's reaction may change the list.
    auto subviews = subviews_;
    for (auto& v : subviews) v->autoresize(oldSize, bounds_.size);
}

// Distributes the change of the superview's size over the flexible parts of one axis, in
// proportion to their current lengths (a flexible part of length 0 shares equally), as
// autoresizing always has.
static void resizeAxis(double delta, bool flexLow, bool flexSize, bool flexHigh, double& low,
                       double& size, double high) {
    if (delta == 0 || !(flexLow || flexSize || flexHigh)) return;
    // Example: in a superview 200 wide, a view at x 40 with width 120 leaves 40 on the right. If
    // all three parts are flexible and the superview grows by 100, the shares are 0.2, 0.6 and
    // 0.2, giving x 60, width 180 and a right margin of 60.
    double parts[3] = {flexLow ? low : 0, flexSize ? size : 0, flexHigh ? high : 0};
    double total = parts[0] + parts[1] + parts[2];
    int count = int(flexLow) + int(flexSize) + int(flexHigh);
    double share[3];
    for (int i = 0; i < 3; ++i) {
        bool flex = i == 0 ? flexLow : (i == 1 ? flexSize : flexHigh);
        if (!flex) {
            share[i] = 0;
        } else if (total > 0) {
            share[i] = parts[i] / total;
        } else {
            // Without a positive total there is nothing to be proportional to, and dividing by it
            // would fail. The early return guarantees a count of at least 1.
            share[i] = 1.0 / count;
        }
    }
    // The high margin is not written back: whatever low and size do not take up is left to it.
    low += delta * share[0];
    size += delta * share[1];
    // A flexible part of length 0 can be given the whole shrinkage: size 0 with a delta of -50
    // would become -50.
    if (size < 0) size = 0;
}

void View::autoresize(Size oldSuper, Size newSuper) {
    const unsigned m = autoresizingMask_;
    if (m == AutoresizingNone) return;
    Rect f = frame();
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    resizeAxis(newSuper.width - oldSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth,
               m & FlexibleRightMargin, x, w, oldSuper.width - f.maxX());
    resizeAxis(newSuper.height - oldSuper.height, m & FlexibleTopMargin, m & FlexibleHeight,
               m & FlexibleBottomMargin, y, h, oldSuper.height - f.maxY());
    // Going through setFrame() makes the view resize its own subviews in turn when its size
    // changes.
    setFrame(Rect(x, y, w, h));
}

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    Rect f = frame();
    Size s = sizeThatFits(f.size);
    // The frame's top left corner stays put, so the centre moves by half the change in size.
    setFrame(Rect(f.origin, s));
}

// A point of this view's bounds in the superview's coordinates (or in screen coordinates for
// a view without superview).
static Point toSuper(const View& v, Point p) {
    // The middle of the bounds lands on the centre, and rotation turns the offset from that
    // middle. For bounds with origin (0, 100) and size 320 × 480 centred at (160, 240), the point
    // (0, 100) has offset (-160, -240) and maps to (0, 0), which is how a bounds origin scrolls
    // content.
    const Rect b = v.bounds();
    double dx = p.x - b.midX(), dy = p.y - b.midY();
    const double r = v.rotation();
    if (r != 0) {
        const double c = std::cos(r), s = std::sin(r);
        const double rx = dx * c - dy * s, ry = dx * s + dy * c;
        dx = rx;
        dy = ry;
    }
    return {v.center().x + dx, v.center().y + dy};
}

// The inverse of toSuper(): subtract the centre, rotate by the negative angle, add the middle of
// the bounds. Both must change together, or touches and conversions stop matching.
static Point fromSuper(const View& v, Point q) {
    double dx = q.x - v.center().x, dy = q.y - v.center().y;
    const double r = v.rotation();
    if (r != 0) {
        const double c = std::cos(-r), s = std::sin(-r);
        const double rx = dx * c - dy * s, ry = dx * s + dy * c;
        dx = rx;
        dy = ry;
    }
    const Rect b = v.bounds();
    return {b.midX() + dx, b.midY() + dy};
}

static Point toScreen(const View* v, Point p) {
    // The root's own centre and rotation are applied too, because the loop ends only after a view
    // without superview.
    for (; v; v = v->superview().get()) p = toSuper(*v, p);
    return p;
}

static Point fromScreen(const View* v, Point p) {
    std::vector<const View*> chain;
    for (; v; v = v->superview().get()) chain.push_back(v);
    // The chain was collected from the view up to the root, but the conversion has to enter the
    // outermost view first, hence the reverse walk.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
    return p;
}

Point View::convertPointTo(Point p, const View* to) const {
    // Going by way of the screen means neither view has to be an ancestor of the other.
    Point s = toScreen(this, p);
    return to ? fromScreen(to, s) : s;
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point s = from ? toScreen(from, p) : p;
    return fromScreen(this, s);
}

static Rect boundingBox(const Point (&c)[4]) {
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Point& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    // All four corners are needed because a rotated rectangle is no longer aligned with the axes:
    // a 100 × 100 view turned by 45 degrees gives a box of about 141 × 141.
    Point c[4] = {convertPointTo(r.origin, to), convertPointTo({r.maxX(), r.minY()}, to),
                  convertPointTo({r.minX(), r.maxY()}, to),
                  convertPointTo({r.maxX(), r.maxY()}, to)};
    return boundingBox(c);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    Point c[4] = {convertPointFrom(r.origin, from), convertPointFrom({r.maxX(), r.minY()}, from),
                  convertPointFrom({r.minX(), r.maxY()}, from),
                  convertPointFrom({r.maxX(), r.maxY()}, from)};
    return boundingBox(c);
}

// --- Appearance -------------------------------------------------------------------------------

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    setNeedsComposite();
}

void View::setAlpha(double alpha) {
    // Clamped before the comparison, so setting 1.5 on a view already at 1 counts as no change and
    // captures no animation.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    capture(*this, AnimatedProperty::Alpha);
    alpha_ = alpha;
    setNeedsComposite();
}

void View::setBackgroundColor(const Color& color) {
    if (color == backgroundColor_) return;
    backgroundColor_ = color;
    setNeedsComposite();
}

void View::setOpaque(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    if (drawsContent()) setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    if (clips == clipsToBounds_) return;
    clipsToBounds_ = clips;
    setNeedsComposite();
}

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    if (drawsContent()) setNeedsDisplay();
    // Requested separately because a view that draws no content skips setNeedsDisplay().
    setNeedsComposite();
}

// --- Tree -------------------------------------------------------------------------------------

bool View::isDescendantOf(const View* ancestor) const {
    // Climbing the superview links costs only the depth of the tree, and attach() relies on this
    // test to keep cycles out.
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v == ancestor) return true;
    return false;
}

void View::attach(const Ptr& view, size_t index) {
    if (!view) return;
    if (isDescendantOf(view.get())) {
        foundation::log("ui: cannot add a view to itself or to one of its own subviews");
        return;
    }
    Ptr keep = view;  // removing it from its old superview must not free it
    Ptr old = view->superview();
    if (old.get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing shifted the later entries down by one. Moving A in [A, B, C] to index 3 leaves
        // [B, C], and index 2 then gives [B, C, A]. A move within one parent triggers no superview
        // or window callbacks.
        if (index > from) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
        setNeedsComposite();
        return;
    }
    // detach() leaves the view's window_ as it was, so a move between two parents in the same
    // window ends without didMoveToWindow() and without losing first responder.
    if (old) old->detach(view);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    // Set before notifyWindowChange(), which finds the window through the superview. The link
    // holds only if this view is itself owned by a shared_ptr.
    view->superview_ = weak_from_this();
    view->notifyWindowChange();
    view->didMoveToSuperview();
    setNeedsComposite();
}

// Only unlinks the view. The caller must follow with notifyWindowChange() and
// didMoveToSuperview(), once the view's new place is settled.
void View::detach(const Ptr& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    view->superview_.reset();
    setNeedsComposite();
}

void View::addSubview(const Ptr& view) {
    attach(view, subviews_.size());
}

void View::insertSubviewAt(const Ptr& view, size_t index) {
    attach(view, index);
}

void View::insertSubviewBelow(const Ptr& view, const Ptr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // A sibling that is not a subview here puts the new view on top; insertSubviewAbove() does the
    // same.
    attach(view,
           it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const Ptr& view, const Ptr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    attach(view, it == subviews_.end() ? subviews_.size()
                                       : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const Ptr& view) {
    // The parent check restricts this to reordering; without it attach() would take the view away
    // from another superview.
    if (view && view->superview().get() == this) attach(view, subviews_.size());
}

void View::sendSubviewToBack(const Ptr& view) {
    if (view && view->superview().get() == this) attach(view, 0);
}

void View::removeFromSuperview() {
    Ptr parent = superview();
    if (!parent) return;
    // The parent's list may hold the last reference, and the two calls after detach() still need
    // this view alive.
    Ptr self = shared_from_this();
    parent->detach(self);
    notifyWindowChange();
    didMoveToSuperview();
}

void View::notifyWindowChange() {
    Window* w = nullptr;
    // The parent's stored window is used, so a parent must be updated before its subviews; the
    // recursion below keeps that order. A Window counts as its own window whatever its parent.
    if (Ptr parent = superview()) w = parent->window();
    if (auto* asWindow = dynamic_cast<Window*>(this)) w = asWindow;
    // An unchanged window ends the walk here, and the descendants are not visited.
    if (w == window_) return;
    // A view that leaves the window gives up being first responder.
    if (!w && isFirstResponder()) resignFirstResponder();
    // Stored after the resignation, so window() still answers the old window while that call runs.
    window_ = w;
    didMoveToWindow();
    for (auto& v : subviews_) v->notifyWindowChange();
}

Window* View::window() const {
    return window_;
}

View::Ptr View::viewWithTag(int tag) {
    // Views start with tag 0, so searching for 0 finds the first untagged view, often this one.
    if (tag_ == tag) return shared_from_this();
    for (auto& v : subviews_)
        if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

View::Ptr View::findByName(const std::string& name) {
    if (name_ == name) return shared_from_this();
    for (auto& v : subviews_)
        if (auto found = v->findByName(name)) return found;
    return nullptr;
}

// --- Layout -----------------------------------------------------------------------------------

void View::setNeedsLayout() {
    needsLayout_ = true;
    setNeedsComposite();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a setNeedsLayout() made during layoutSubviews() survives for
        // the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // The walk goes on even when this view needs no layout, because setNeedsLayout() does not mark
    // superviews. The copy keeps the loop valid if a layout changes the list.
    auto subviews = subviews_;
    for (auto& v : subviews) v->layoutIfNeeded();
}

// --- Drawing ----------------------------------------------------------------------------------

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    setNeedsComposite();
}

void View::draw(cairo_t*, const Rect&) {}

double View::contentScale() const {
    return Screen::main().scale();
}

void View::setNeedsComposite() {
    gNeedsComposite = true;
}

void View::setDrawableLayer(std::shared_ptr<gl::DrawableLayer> layer) {
    // The old layer may be shared and go on presenting; without its handler it no longer asks for
    // composites on behalf of this view.
    if (drawableLayer_) drawableLayer_->setPresentHandler(nullptr);
    drawableLayer_ = std::move(layer);
    if (drawableLayer_) {
        // The handler captures nothing, so it stays valid even if the layer outlives the view.
        drawableLayer_->setPresentHandler([](gl::DrawableLayer&) { setNeedsComposite(); });
        syncDrawableLayer();
    }
    setNeedsComposite();
}

void View::syncDrawableLayer() {
    if (!drawableLayer_) return;
    drawableLayer_->setContentsScale(static_cast<float>(contentScale()));
    drawableLayer_->setBounds(static_cast<float>(bounds_.width()),
                              static_cast<float>(bounds_.height()));
}

// --- Touches ----------------------------------------------------------------------------------

bool View::pointInside(Point p) const {
    return bounds_.contains(p);
}

View::Ptr View::hitTest(Point p) {
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_) return nullptr;
    // A point outside this view ends the search, so parts of a subview that stick out of its
    // superview receive no touches, whether or not clipping is on.
    if (!pointInside(p)) return nullptr;
    auto subviews = subviews_;
    // Later subviews are drawn over earlier ones, so the search runs from the back of the list to
    // meet the topmost first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const View& sub = **it;
        Point q = fromSuper(sub, p);
        if (auto hit = (*it)->hitTest(q)) return hit;
    }
    return shared_from_this();
}

void View::touchesBegan(const Touch& t) {
    // The touch is handed up unchanged until an override keeps it; at the root it is dropped.
    if (auto parent = superview()) parent->touchesBegan(t);
}
void View::touchesMoved(const Touch& t) {
    if (auto parent = superview()) parent->touchesMoved(t);
}
void View::touchesEnded(const Touch& t) {
    if (auto parent = superview()) parent->touchesEnded(t);
}
void View::touchesCancelled(const Touch& t) {
    if (auto parent = superview()) parent->touchesCancelled(t);
}

bool View::scrollWheel(const WheelEvent& e) {
    if (auto parent = superview()) return parent->scrollWheel(e);
    return false;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    if (!r) return;
    if (r->view_ && r->view_ != this) {
        auto* old = r->view_;
        // A recognizer has a single view pointer, so it must leave the old view's list before
        // joining this one. Adding it again to the same view changes nothing.
        old->removeGestureRecognizer(r);
    }
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), r) !=
        gestureRecognizers_.end())
        return;
    gestureRecognizers_.push_back(r);
    r->view_ = this;
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), r);
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_ = nullptr;
    gestureRecognizers_.erase(it);
}

// --- Layout files -----------------------------------------------------------------------------

bool View::connectAction(const std::string&, std::function<void(View&)>) {
    return false;
}

bool View::connectOwner(const std::string&, ViewController&) {
    return false;
}

// --- Automation -------------------------------------------------------------------------------

void View::describe(nlohmann::json&) const {}

nlohmann::json View::dump() const {
    nlohmann::json out;
    out["class"] = className();
    out["name"] = name_;
    Rect f = screenFrame();
    out["frame"] = {tidy(f.x()), tidy(f.y()), tidy(f.width()), tidy(f.height())};
    out["hidden"] = hidden_;
    out["alpha"] = tidy(alpha_);
    if (tag_ != 0) out["tag"] = tag_;
    if (viewController_) out["controller"] = viewController_->className();
    // Runs after the common keys, so an override can replace them, but "children" is written
    // afterwards and wins.
    describe(out);
    nlohmann::json children = nlohmann::json::array();
    for (auto& v : subviews_) children.push_back(v->dump());
    out["children"] = std::move(children);
    return out;
}

Responder* View::nextResponder() const {
    // A controller's root view passes to the controller instead of its superview, so the chain
    // continues above only through the controller. The returned pointer does not own the
    // responder.
    if (viewController_) return viewController_;
    return superview().get();
}

}  // namespace ui
