// Entry of the fake shell bundle that the browser tests inject before the page's own scripts.
import { installFakeShell } from "../../src/bridge/fake";

installFakeShell();
