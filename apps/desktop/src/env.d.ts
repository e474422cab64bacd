declare const __NEMLO_VERSION__: string;
declare const __NEMLO_CRASH_ENDPOINT__: string;
