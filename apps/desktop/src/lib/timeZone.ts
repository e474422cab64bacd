// Reports the system's time zone to the account once per zone: the zone that the program last
// accepted is kept under "reportedTimeZone", so a failed report is tried again next start.
import { api } from "./api";
import { readItem, writeItem } from "./storage";

const key = "reportedTimeZone";

export function systemTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
}

export async function reportTimeZone(zone: string = systemTimeZone()): Promise<void> {
  if (zone === "" || zone === readItem(key)) return;
  try {
    await api.updateAccount({ timeZone: zone });
    writeItem(key, zone);
  } catch {
    // Left for the next start.
  }
}
