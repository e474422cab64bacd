// The card and review screens inside the frame; the dictionary, settings and onboarding screens
// live in their own route files.
export { CardsScreen } from "./cards/CardList";
export { CardLoadError, CardScreen, CardsEmptyPane } from "./cards/CardPage";

export { ReviewScreen } from "./review/ReviewScreen";
