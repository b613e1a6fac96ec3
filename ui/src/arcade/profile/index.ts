// The arcade profile and progression, as the arcade's screens, the game page and the simulation use them.
export * from './tables';
export * from './profile';
export * from './progression';
export { PROFILE_MAX_CHARS, PROFILE_WRITE_DELAY_MS, useArcadeProfile } from './store';
export type { ArcadeProfileStore } from './store';
