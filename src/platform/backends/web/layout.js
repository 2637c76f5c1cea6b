// The page fitted to a touch screen (touch.css lays it out): a phone held
// upright is offered fullscreen turned to landscape, or where the browser
// cannot, asked to turn; and the host's invite bar takes the window's top
// rather than lying over the picture.
"use strict";
(() => {
    const root = document.documentElement, box = document.getElementById("window"), invite = document.getElementById("invite");
    const [offer, ask] = document.getElementById("turn").children;
    let can = !!root.requestFullscreen;
    const show = () => {
        offer.hidden = !can || !!document.fullscreenElement;
        ask.hidden = !offer.hidden;
    };
    show();
    document.addEventListener("fullscreenchange", show);
    // The whole page, so that the invite bar stays in sight; the lock only works fullscreen.
    offer.addEventListener("click", () => {
        offer.blur();  // the keys are the game's
        root.requestFullscreen({navigationUI: "hide"})
            .then(() => screen.orientation.lock("landscape"))
            .catch(() => {
                can = !!document.fullscreenElement;
                show();
            });
    });
    // The game fits the picture again on a resize: the field has moved.
    new ResizeObserver(() => {
        if (!root.classList.contains("touch")) return;
        box.style.paddingTop = invite.hidden ? "" : invite.getBoundingClientRect().height + "px";
        dispatchEvent(new Event("resize"));
    }).observe(invite);
})();
