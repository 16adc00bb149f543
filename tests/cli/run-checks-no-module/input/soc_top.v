// only a comment
/* module x (a); endmodule */
