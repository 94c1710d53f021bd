// Values fixed when the program is built (see vite.config.ts).
declare const __BRIVON_SETTINGS__: { webOrigin: string; authUrl: string; authKey: string };

export const settings = __BRIVON_SETTINGS__;
