// nothing but a comment
/* module x (a); endmodule */
